// Stand-in for the main application's login item. Registration only changes
// the recorded status; a test can make the next registrations fail with a
// given description to exercise the failure paths.
#pragma once

#include <mutex>
#include <optional>
#include <string>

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
  mutable std::mutex mutex_;
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  std::optional<std::string> failure_;
  int registers_ = 0;
  int unregisters_ = 0;
};

}  // namespace tavrin::platform
