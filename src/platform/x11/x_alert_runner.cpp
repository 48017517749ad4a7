#include "platform/x11/x_alert_runner.h"

#include "platform/desktop/app_lifecycle.h"
#include "platform/run_loop.h"
#include "platform/ui/alert_window.h"
#include "platform/ui/application.h"

namespace tavrin::platform::x11 {

XAlertRunner::XAlertRunner(XWindowServer& server) : server_(server) {
  Alert::setResponder([this](const Alert& alert) { return run(alert); });
}

XAlertRunner::~XAlertRunner() { Alert::setResponder(nullptr); }

int XAlertRunner::run(const Alert& alert) {
  // After the quit no one is left to answer, and no loop may hold the process.
  if (AppLifecycle::shared().hasTerminated()) return ModalResponse::abort;
  std::optional<int> answer;
  ActionHandlers handlers;
  handlers.on(AlertWindow::kAnswerAction, [&answer](UIObject* sender) {
    if (auto* b = dynamic_cast<Button*>(sender)) answer = b->tag();
  });
  std::unique_ptr<Window> window = AlertWindow::make(alert, &handlers);
  // A sheet stays with its window; an alert with the window it was asked from.
  Window* parent = alert.sheetParent() ? alert.sheetParent() : Application::shared().keyWindow();
  if (parent && !parent->isVisible()) parent = nullptr;
  window->shouldClose = [&answer, &alert] {
    for (const auto& b : alert.buttons()) {
      if (b->keyEquivalent() == "\x1b") answer = b->tag();
    }
    return false;
  };
  server_.setKind(*window, XWindowKind::modalDialog, parent);
  window->center();
  window->makeKeyAndOrderFront();
  Window* outer = shown_;
  shown_ = window.get();
  Application::shared().beginModalSession(*window, alert.sheetParent());
  // A quit from inside ends this loop too (AppLifecycle stops every level).
  RunLoop::main().runUntil([&answer] { return answer.has_value(); }, 365.0 * 24 * 3600);
  shown_ = outer;
  Application::shared().endModalSession(*window);
  if (auto* box = dynamic_cast<Button*>(window->contentView()->viewWithIdentifier("suppression"));
      box && box->state() == ControlState::on) {
    // The responder sees the alert read-only; runModal's own alert is not.
    const_cast<Alert&>(alert).suppressionButton()->setState(ControlState::on);
  }
  window->orderOut();
  if (parent && parent->isVisible()) parent->makeKeyWindow();
  return answer.value_or(ModalResponse::abort);
}

}  // namespace tavrin::platform::x11
