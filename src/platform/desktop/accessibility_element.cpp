/*
 * Simulates an accessibility element in memory, with configurable values, errors, delay and a
 * query hook, all held in one state reached through state_.lock(). Both attribute queries go
 * through prepare first, which counts the query, runs the hook and decides whether it fails, and
 * then take the lock again to read the answer. Setters skip prepare, so they neither add to the
 * count nor meet the configured errors.
 */
#include "platform/desktop/accessibility_element.h"

namespace tavrin::platform {

namespace {

// The platform's default messaging timeout.
constexpr double kDefaultTimeout = 6.0;

}  // namespace

AXElementRef AXElement::makeTextElement(const std::string& role) {
  auto element = make();
  element->setAttribute(kAXRoleAttribute, role);
  // The empty value must exist, since isAttributeSettable answers attributeUnsupported for an
  // absent attribute even when its settable flag is set.
  element->setAttribute(kAXValueAttribute, std::string());
  element->setAttribute(kAXSelectedTextRangeAttribute, AXTextRange{});
  element->setSettable(kAXValueAttribute, true);
  return element;
}

// Every caller shares this one element, so settings made on it last until changed or reset.
AXElementRef AXElement::systemWide() {
  static const AXElementRef element = make();
  return element;
}

AXError AXElement::setMessagingTimeout(float seconds) {
  if (seconds < 0) return AXError::illegalArgument;
  auto state = state_.lock();
  state->timeout = seconds;
  return AXError::success;
}

float AXElement::messagingTimeout() const {
  auto state = state_.lock();
  return state->timeout;
}

AXError AXElement::prepare(const std::string& attribute) const {
  QueryHook hook;
  {
    auto state = state_.lock();
    ++state->queries;
    // Copied so the call below can outlive the lock, even if the hook replaces itself.
    hook = state->hook;
  }
  // The hook runs unlocked: it may move clocks or change this element.
  if (hook) hook(attribute);
  auto state = state_.lock();
  const double limit = state->timeout > 0 ? state->timeout : kDefaultTimeout;
  // The delay is compared, not waited out: with timeout 0 the limit is 6.0, so 6.0 passes and 6.5
  // fails. This comes before any configured error.
  if (state->delay > limit) return AXError::cannotComplete;
  const auto error = state->errors.find(attribute);
  if (error != state->errors.end()) return error->second;
  return AXError::success;
}

AXError AXElement::copyAttributeValue(const std::string& attribute, std::optional<AXValue>& value) const {
  value.reset();
  const AXError prepared = prepare(attribute);
  if (prepared != AXError::success) return prepared;
  auto state = state_.lock();
  const auto found = state->attributes.find(attribute);
  if (found == state->attributes.end()) return AXError::noValue;
  value = found->second;
  return AXError::success;
}

AXError AXElement::isAttributeSettable(const std::string& attribute, bool& settable) const {
  settable = false;
  const AXError prepared = prepare(attribute);
  if (prepared != AXError::success) return prepared;
  auto state = state_.lock();
  if (!state->attributes.contains(attribute)) return AXError::attributeUnsupported;
  settable = state->settable.contains(attribute);
  return AXError::success;
}

void AXElement::setAttribute(const std::string& attribute, AXValue value) {
  auto state = state_.lock();
  state->attributes[attribute] = std::move(value);
}

// The settable flag and configured error stay, and apply again if the attribute returns.
void AXElement::removeAttribute(const std::string& attribute) {
  auto state = state_.lock();
  state->attributes.erase(attribute);
}

void AXElement::setSettable(const std::string& attribute, bool settable) {
  auto state = state_.lock();
  if (settable) {
    state->settable.insert(attribute);
  } else {
    state->settable.erase(attribute);
  }
}

void AXElement::setError(const std::string& attribute, AXError error) {
  auto state = state_.lock();
  if (error == AXError::success) {
    state->errors.erase(attribute);
  } else {
    state->errors[attribute] = error;
  }
}

void AXElement::setResponseDelay(double seconds) {
  auto state = state_.lock();
  state->delay = seconds;
}

void AXElement::setQueryHook(QueryHook hook) {
  auto state = state_.lock();
  state->hook = std::move(hook);
}

int AXElement::queryCount() const {
  auto state = state_.lock();
  return state->queries;
}

// Also drops what makeTextElement set up; timeout 0 brings back the default limit.
void AXElement::reset() {
  auto state = state_.lock();
  state->attributes.clear();
  state->settable.clear();
  state->errors.clear();
  state->timeout = 0;
  state->delay = 0;
  state->hook = nullptr;
  state->queries = 0;
}

}  // namespace tavrin::platform
