#include "platform/desktop/accessibility_element.h"

namespace tavrin::platform {

namespace {

// The platform's default messaging timeout.
constexpr double kDefaultTimeout = 6.0;

}  // namespace

AXElementRef AXElement::makeTextElement(const std::string& role) {
  auto element = make();
  element->setAttribute(kAXRoleAttribute, role);
  element->setAttribute(kAXValueAttribute, std::string());
  element->setAttribute(kAXSelectedTextRangeAttribute, AXTextRange{});
  element->setSettable(kAXValueAttribute, true);
  return element;
}

AXElementRef AXElement::systemWide() {
  static const AXElementRef element = make();
  return element;
}

AXError AXElement::setMessagingTimeout(float seconds) {
  if (seconds < 0) return AXError::illegalArgument;
  std::lock_guard lock(mutex_);
  timeout_ = seconds;
  return AXError::success;
}

float AXElement::messagingTimeout() const {
  std::lock_guard lock(mutex_);
  return timeout_;
}

AXError AXElement::prepare(const std::string& attribute) const {
  QueryHook hook;
  {
    std::lock_guard lock(mutex_);
    ++queries_;
    hook = hook_;
  }
  // The hook runs unlocked: it may move clocks or change this element.
  if (hook) hook(attribute);
  std::lock_guard lock(mutex_);
  const double limit = timeout_ > 0 ? timeout_ : kDefaultTimeout;
  if (delay_ > limit) return AXError::cannotComplete;
  const auto error = errors_.find(attribute);
  if (error != errors_.end()) return error->second;
  return AXError::success;
}

AXError AXElement::copyAttributeValue(const std::string& attribute, std::optional<AXValue>& value) const {
  value.reset();
  const AXError prepared = prepare(attribute);
  if (prepared != AXError::success) return prepared;
  std::lock_guard lock(mutex_);
  const auto found = attributes_.find(attribute);
  if (found == attributes_.end()) return AXError::noValue;
  value = found->second;
  return AXError::success;
}

AXError AXElement::isAttributeSettable(const std::string& attribute, bool& settable) const {
  settable = false;
  const AXError prepared = prepare(attribute);
  if (prepared != AXError::success) return prepared;
  std::lock_guard lock(mutex_);
  if (!attributes_.contains(attribute)) return AXError::attributeUnsupported;
  settable = settable_.contains(attribute);
  return AXError::success;
}

void AXElement::setAttribute(const std::string& attribute, AXValue value) {
  std::lock_guard lock(mutex_);
  attributes_[attribute] = std::move(value);
}

void AXElement::removeAttribute(const std::string& attribute) {
  std::lock_guard lock(mutex_);
  attributes_.erase(attribute);
}

void AXElement::setSettable(const std::string& attribute, bool settable) {
  std::lock_guard lock(mutex_);
  if (settable) {
    settable_.insert(attribute);
  } else {
    settable_.erase(attribute);
  }
}

void AXElement::setError(const std::string& attribute, AXError error) {
  std::lock_guard lock(mutex_);
  if (error == AXError::success) {
    errors_.erase(attribute);
  } else {
    errors_[attribute] = error;
  }
}

void AXElement::setResponseDelay(double seconds) {
  std::lock_guard lock(mutex_);
  delay_ = seconds;
}

void AXElement::setQueryHook(QueryHook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

int AXElement::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void AXElement::reset() {
  std::lock_guard lock(mutex_);
  attributes_.clear();
  settable_.clear();
  errors_.clear();
  timeout_ = 0;
  delay_ = 0;
  hook_ = nullptr;
  queries_ = 0;
}

}  // namespace tavrin::platform
