// UIObject: the common base of views, menu items, gesture recognisers and
// other objects that can be the sender of an action. Actions are sent by
// name to an ActionTarget (a weak reference, as targets are not owned) or,
// with no target, to the application's default target.
// ActionHandlers: an ActionTarget built from named callbacks.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace tavrin::platform {

class UIObject {
 public:
  virtual ~UIObject() = default;
};

class ActionTarget {
 public:
  virtual ~ActionTarget() = default;
  // True when the target handled the action.
  virtual bool performAction(const std::string& action, UIObject* sender) = 0;
  // Whether the target answers to the action at all (menus disable items
  // whose action nobody answers).
  virtual bool respondsToAction(const std::string& action) const = 0;
};

class ActionHandlers : public ActionTarget {
 public:
  using Handler = std::function<void(UIObject* sender)>;
  ActionHandlers& on(const std::string& action, Handler handler) {
    handlers_[action] = std::move(handler);
    return *this;
  }
  bool performAction(const std::string& action, UIObject* sender) override {
    auto it = handlers_.find(action);
    if (it == handlers_.end()) return false;
    ++counts_[action];
    it->second(sender);
    return true;
  }
  bool respondsToAction(const std::string& action) const override { return handlers_.count(action) != 0; }
  // How often an action was performed (for tests and probes).
  int count(const std::string& action) const {
    auto it = counts_.find(action);
    return it == counts_.end() ? 0 : it->second;
  }

 private:
  std::map<std::string, Handler> handlers_;
  std::map<std::string, int> counts_;
};

}  // namespace tavrin::platform
