/*
 * Replaces the outside world for the self-test: the update feed's network fetch, the delivery's
 * clipboard and the indicator's pointer. Each has an install call that sets an override on the
 * owning object and a matching call that clears it. The overrides refer to state kept here, so
 * they must be gone before that state is. The teardown calls return early when nothing is
 * installed, which lets a check remove a fake early and the destructor still call all three.
 */
#include "selftest/settings/settings_selftest_drivers.h"

#include "app/app_assembly.h"
#include "selftest/settings/settings_selftest_context.h"
#include "platform/uuid.h"
#include "update/update_check.h"

namespace tavrin {

SettingsSelfTestDrivers::SettingsSelfTestDrivers(SettingsSelfTestContext& context) : context_(context) {}

SettingsSelfTestDrivers::~SettingsSelfTestDrivers() {
  removeFakeFeed();
  removeClipboard();
  resetPointer();
}

void SettingsSelfTestDrivers::installFakeFeed() {
  feedInstalled_ = true;
  // The lambda captures this, so the override must not outlive the drivers. The completion runs
  // inside the fetch call itself, so the reply has to be set before a check is started.
  context_.assembly().updates().checks().setFetchOverride(
      [this](const platform::HttpRequest& request, const UpdateFetchCompletion& completion) {
        feedRequests_.push_back(request);
        completion(feedReply_.data, feedReply_.response);
      });
}

void SettingsSelfTestDrivers::removeFakeFeed() {
  if (!feedInstalled_) return;
  feedInstalled_ = false;
  context_.assembly().updates().checks().clearFetchOverride();
}

SettingsSelfTestDrivers::FeedReply SettingsSelfTestDrivers::feedReply(const std::string& body, int status) {
  platform::HttpResponse response;
  response.statusCode = status;
  response.url = platform::Url::parse(UpdateCheck::feedURL());
  // The body is filled in whatever the status, so an error status can be tested together with a
  // readable body.
  return {body, response};
}

void SettingsSelfTestDrivers::installClipboard() {
  clipboard_ = std::make_unique<platform::Pasteboard>("tavrin.pill.selftest." + platform::Uuid::random().string());
  clipboard_->clearContents();
  context_.assembly().confirmation().setClipboardOverride(clipboard_.get());
}

void SettingsSelfTestDrivers::removeClipboard() {
  if (!clipboard_) return;
  // The override is cleared before the board is freed, because the confirmation object was given a
  // raw pointer to it.
  context_.assembly().confirmation().setClipboardOverride(nullptr);
  clipboard_.reset();
}

std::string SettingsSelfTestDrivers::clipboard() const {
  if (!clipboard_) return {};
  return clipboard_->stringForType().value_or("");
}

void SettingsSelfTestDrivers::putOnClipboard(const std::string& text) {
  if (!clipboard_) context_.fail("no private clipboard is installed");
  clipboard_->clearContents();
  clipboard_->setString(text);
}

void SettingsSelfTestDrivers::pasted(bool sure) {
  if (!clipboard_) context_.fail("no private clipboard is installed");
  context_.controller().take.renew();
  putOnClipboard("old clipboard");
  // The order matters: the old content is captured before pasteText replaces it, and the change
  // count is read after that write, so it describes the board as the paste left it.
  auto saved = clipboard_->pasteboardItems();
  putOnClipboard(pasteText);
  context_.assembly().confirmation().finishPaste(pasteText, sure, sure ? "AXTextField" : "AXGroup", *clipboard_,
                                                 std::move(saved), clipboard_->changeCount(), "selftest");
}

void SettingsSelfTestDrivers::routePointer() {
  pointerRouted_ = true;
  // The lambda shares ownership of the point, so it sees each later write by send and stays valid
  // even if it outlives the drivers.
  auto pointer = pointer_;
  context_.assembly().indicator().view().setScreenLocation([pointer](const platform::MouseEvent&) { return *pointer; });
}

void SettingsSelfTestDrivers::resetPointer() {
  if (!pointerRouted_) return;
  pointerRouted_ = false;
  // No source: the view reads the real pointer again.
  context_.assembly().indicator().view().setScreenLocation(nullptr);
}

// The point is stored first, so the view already reads the new place while it handles the event.
// The position inside the event stays at zero, so the point takes effect only after routePointer.
void SettingsSelfTestDrivers::send(platform::MouseEventType type, platform::Point point) {
  *pointer_ = point;
  platform::MouseEvent event;
  event.type = type;
  event.locationInWindow = {0, 0};
  event.clickCount = 1;
  event.pressure = 1.0;
  auto& view = context_.assembly().indicator().view();
  switch (type) {
    case platform::MouseEventType::leftMouseDragged: view.mouseDragged(event); break;
    case platform::MouseEventType::leftMouseDown: view.mouseDown(event); break;
    // Any type other than a drag or a press is delivered as a release.
    default: view.mouseUp(event); break;
  }
}

}  // namespace tavrin
