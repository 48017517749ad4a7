#include "platform/desktop/login_item.h"

#include <stdexcept>

namespace tavrin::platform {

LoginItem& LoginItem::mainApp() {
  static LoginItem item;
  return item;
}

LoginItemStatus LoginItem::status() const {
  std::lock_guard lock(mutex_);
  return status_;
}

void LoginItem::registerItem() {
  std::lock_guard lock(mutex_);
  ++registers_;
  if (failure_) throw std::runtime_error(*failure_);
  status_ = LoginItemStatus::enabled;
}

void LoginItem::unregisterItem() {
  std::lock_guard lock(mutex_);
  ++unregisters_;
  if (failure_) throw std::runtime_error(*failure_);
  status_ = LoginItemStatus::notRegistered;
}

void LoginItem::setFailure(std::optional<std::string> description) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(description);
}

int LoginItem::registerCount() const {
  std::lock_guard lock(mutex_);
  return registers_;
}

int LoginItem::unregisterCount() const {
  std::lock_guard lock(mutex_);
  return unregisters_;
}

void LoginItem::reset() {
  std::lock_guard lock(mutex_);
  status_ = LoginItemStatus::notRegistered;
  failure_.reset();
  registers_ = 0;
  unregisters_ = 0;
}

}  // namespace tavrin::platform
