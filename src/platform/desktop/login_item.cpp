#include "platform/desktop/login_item.h"

#include <stdexcept>

namespace tavrin::platform {

LoginItem& LoginItem::mainApp() {
  static LoginItem item;
  return item;
}

LoginItemStatus LoginItem::status() const {
  auto state = state_.lock();
  return state->status;
}

void LoginItem::registerItem() {
  auto state = state_.lock();
  ++state->registers;
  if (state->failure) throw std::runtime_error(*state->failure);
  state->status = LoginItemStatus::enabled;
}

void LoginItem::unregisterItem() {
  auto state = state_.lock();
  ++state->unregisters;
  if (state->failure) throw std::runtime_error(*state->failure);
  state->status = LoginItemStatus::notRegistered;
}

void LoginItem::setFailure(std::optional<std::string> description) {
  auto state = state_.lock();
  state->failure = std::move(description);
}

int LoginItem::registerCount() const {
  auto state = state_.lock();
  return state->registers;
}

int LoginItem::unregisterCount() const {
  auto state = state_.lock();
  return state->unregisters;
}

void LoginItem::reset() {
  auto state = state_.lock();
  state->status = LoginItemStatus::notRegistered;
  state->failure.reset();
  state->registers = 0;
  state->unregisters = 0;
}

}  // namespace tavrin::platform
