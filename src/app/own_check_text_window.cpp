/*
 * Builds a plain-text window that a check can paste into, then reports the text that arrived and
 * the application it belongs to. The constructor does all the setting up, so the window is in
 * front as soon as the object exists.
 */
#include "app/own_check_text_window.h"

#include <unistd.h>

#include "platform/ui/application.h"

namespace tavrin {

OwnCheckTextWindow::OwnCheckTextWindow(std::string bundleIdentifier)
    : bundleIdentifier_(std::move(bundleIdentifier)) {
  const platform::Rect bounds(0, 0, 420, 160);
  field_ = std::make_shared<platform::TextView>();
  field_->setFrame(bounds);
  field_->isEditable = true;
  field_->isRichText = false;
  field_->setIdentifier(identifier);
  field_->setAutoresizingMask(platform::Autoresizing::width | platform::Autoresizing::height);
  window_ = std::make_unique<platform::Window>(bounds, platform::WindowStyle::titled);
  window_->setTitle(title);
  window_->setIdentifier(identifier);
  window_->setContentView(field_);
  platform::Application::shared().activate();
  window_->center();
  window_->makeKeyAndOrderFront();
  // Comes last: the field must already be the window's content to take the focus.
  window_->makeFirstResponder(field_.get());
}

OwnCheckTextWindow::~OwnCheckTextWindow() { window_->close(); }

platform::RunningApplication OwnCheckTextWindow::application() const {
  return {static_cast<int>(::getpid()), bundleIdentifier_, title, false};
}

std::string OwnCheckTextWindow::text() const { return field_->string(); }

}  // namespace tavrin
