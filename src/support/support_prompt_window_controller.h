// SupportPromptWindowController: the small window that asks for support. It
// owns its window and reports exactly one action per prompt through its
// callback: the support button, Done (also Escape) or "Don't ask me again";
// closing the window any other way counts as done. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/text_field.h"
#include "platform/ui/ui_object.h"
#include "platform/ui/window.h"
#include "support/support_prompt_policy.h"
#include "ui_kit/buttons.h"

namespace tavrin {

class SupportPromptWindowController : public platform::ActionTarget {
 public:
  using OnAction = std::function<void(SupportPromptPolicy::Action)>;

  static constexpr const char* heading = "Help Tavrin keep growing";
  static constexpr const char* body =
      "Tavrin is free and runs only on your Mac, with no ads and no tracking. If it helps you, Buy Me a Coffee is the "
      "way to support its development.";
  static constexpr const char* supportTitle = "Support on Buy Me a Coffee";
  static constexpr const char* thanks = "Thank you for being here.";
  static constexpr const char* doneTitle = "Done";
  static constexpr const char* neverTitle = "Don't ask me again";

  explicit SupportPromptWindowController(OnAction onAction);
  ~SupportPromptWindowController() override;
  SupportPromptWindowController(const SupportPromptWindowController&) = delete;
  SupportPromptWindowController& operator=(const SupportPromptWindowController&) = delete;

  platform::Window& window() { return *window_; }
  bool finished() const { return finished_; }
  VantleButton* supportButton() const { return supportButton_.get(); }
  VantleButton* doneButton() const { return doneButton_.get(); }
  VantleLink* neverButton() const { return neverButton_.get(); }

  void finish(SupportPromptPolicy::Action action);
  void supportClicked() { finish(SupportPromptPolicy::Action::support); }
  void doneClicked() { finish(SupportPromptPolicy::Action::done); }
  void neverClicked() { finish(SupportPromptPolicy::Action::never); }
  void windowWillClose();
  // Re-applies the buttons' look (after an appearance change) and lays the window out.
  void refreshLook();

  bool performAction(const std::string& action, platform::UIObject* sender) override;
  bool respondsToAction(const std::string& action) const override;

 private:
  void build();

  std::unique_ptr<platform::Window> window_;
  OnAction onAction_;
  bool finished_ = false;
  std::shared_ptr<VantleButton> supportButton_;
  std::shared_ptr<VantleButton> doneButton_;
  std::shared_ptr<VantleLink> neverButton_;
  std::shared_ptr<platform::View> column_;
};

}  // namespace tavrin
