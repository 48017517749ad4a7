// Stand-in for the main application's login item. Registration only changes
// the recorded status; a test can make the next registrations fail with a
// given description to exercise the failure paths.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "platform/guarded.h"

namespace tavrin::platform {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };

class LoginItem {
 public:
  // The main application's login item.
  static LoginItem& mainApp();

  LoginItemStatus status() const;
  // Both throw std::runtime_error with the configured description on failure.
  void registerItem();
  void unregisterItem();

  void setFailure(std::optional<std::string> description);
  int registerCount() const;
  int unregisterCount() const;
  void reset();

 private:
  struct State {
    LoginItemStatus status = LoginItemStatus::notRegistered;
    std::optional<std::string> failure;
    int registers = 0;
    int unregisters = 0;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
