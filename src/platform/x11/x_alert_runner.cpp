#include "platform/x11/x_alert_runner.h"

#include <algorithm>
#include <vector>

#include "platform/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/text_field.h"

namespace tavrin::platform::x11 {

namespace {

constexpr double kMargin = 20;
constexpr double kGap = 10;
constexpr double kButtonHeight = 28;
constexpr double kButtonGap = 12;
constexpr double kMinButtonWidth = 82;
constexpr const char* kAnswer = "alertAnswer";

double textWidth() { return XAlertRunner::kWidth - 2 * kMargin; }

// Adds a view below `top` (y up) at the left margin; answers the new top.
double stack(View& content, const std::shared_ptr<View>& view, double top, double height) {
  view->setFrame(Rect(kMargin, top - height, textWidth(), height));
  content.addSubview(view);
  return top - height - kGap;
}

std::shared_ptr<TextField> wrapping(const std::string& text, const Font& font) {
  auto label = TextField::wrappingLabelWithString(text);
  label->setFont(font);
  return label;
}

}  // namespace

XAlertRunner::XAlertRunner(XWindowServer& server) : server_(server) {
  Alert::setResponder([this](const Alert& alert) { return run(alert); });
}

XAlertRunner::~XAlertRunner() { Alert::setResponder(nullptr); }

std::unique_ptr<Window> XAlertRunner::makeWindow(const Alert& alert, ActionTarget* target) {
  auto message = wrapping(alert.messageText, Font::boldSystem(Font::kSystemSize));
  auto informative = wrapping(alert.informativeText, Font::system(Font::kSystemSize - 2));
  std::vector<std::shared_ptr<Button>> buttons;
  for (const auto& original : alert.buttons()) {
    auto b = Button::withTitle(original->title(), target, kAnswer);
    b->setTag(original->tag());
    b->setKeyEquivalent(original->keyEquivalent());
    buttons.push_back(b);
  }
  std::shared_ptr<Button> suppression;
  if (alert.showsSuppressionButton) suppression = Button::checkbox("Do not show this message again", nullptr, "");
  double height = kMargin + message->heightForWidth(textWidth()) + kGap;
  if (!alert.informativeText.empty()) height += informative->heightForWidth(textWidth()) + kGap;
  if (alert.accessoryView) height += alert.accessoryView->frame().height() + kGap;
  if (suppression) height += suppression->intrinsicContentSize().height + kGap;
  height += kButtonHeight + kMargin;

  auto window = std::make_unique<Window>(Rect(0, 0, kWidth, height),
                                         WindowStyle::titled | WindowStyle::fullSizeContentView);
  window->setIdentifier("alert");
  View& content = *window->contentView();
  double top = height - kMargin;
  top = stack(content, message, top, message->heightForWidth(textWidth()));
  if (!alert.informativeText.empty()) top = stack(content, informative, top, informative->heightForWidth(textWidth()));
  if (alert.accessoryView) {
    Rect f = alert.accessoryView->frame();
    alert.accessoryView->setFrame(Rect(kMargin, top - f.height(), f.width(), f.height()));
    content.addSubview(alert.accessoryView);
    top -= f.height() + kGap;
  }
  if (suppression) {
    suppression->setIdentifier("suppression");
    top = stack(content, suppression, top, suppression->intrinsicContentSize().height);
  }
  // The first button on the right, the others leftwards.
  double right = kWidth - kMargin;
  for (const auto& b : buttons) {
    double w = std::max(kMinButtonWidth, b->intrinsicContentSize().width + 24);
    b->setFrame(Rect(right - w, kMargin, w, kButtonHeight));
    content.addSubview(b);
    right -= w + kButtonGap;
  }
  window->setInitialFirstResponder(buttons.empty() ? nullptr : buttons.front().get());
  return window;
}

int XAlertRunner::run(const Alert& alert) {
  std::optional<int> answer;
  ActionHandlers handlers;
  handlers.on(kAnswer, [&answer](UIObject* sender) {
    if (auto* b = dynamic_cast<Button*>(sender)) answer = b->tag();
  });
  std::unique_ptr<Window> window = makeWindow(alert, &handlers);
  Window* parent = Application::shared().keyWindow();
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
  RunLoop::main().runUntil([&answer] { return answer.has_value(); }, 365.0 * 24 * 3600);
  shown_ = outer;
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
