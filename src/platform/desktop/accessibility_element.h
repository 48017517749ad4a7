// The stand-in Accessibility elements: the system-wide element and the
// elements of applications, with the attributes the application reads
// ("AXFocusedUIElement", "AXRole", "AXValue", "AXSelectedTextRange"). Each
// element has a messaging timeout; a test can make an attribute fail with an
// error, make the element answer slower than its timeout (the read then fails
// with `cannotComplete`, as a slow application would, without real waiting),
// or run a hook on every query (to move a manual clock, for example).
// All calls are safe from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "platform/guarded.h"

namespace tavrin::platform {

// The platform's Accessibility error numbers.
enum class AXError : int {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  apiDisabled = -25211,
  noValue = -25212,
};

class AXElement;
using AXElementRef = std::shared_ptr<AXElement>;

struct AXTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const AXTextRange&) const = default;
};

// An attribute's value: a string, a number, a text range or another element.
using AXValue = std::variant<std::string, double, AXTextRange, AXElementRef>;

inline constexpr const char* kAXFocusedUIElementAttribute = "AXFocusedUIElement";
inline constexpr const char* kAXRoleAttribute = "AXRole";
inline constexpr const char* kAXValueAttribute = "AXValue";
inline constexpr const char* kAXSelectedTextRangeAttribute = "AXSelectedTextRange";

class AXElement {
 public:
  using QueryHook = std::function<void(const std::string& attribute)>;

  AXElement() = default;
  static AXElementRef make() { return std::make_shared<AXElement>(); }
  // A text field with the given role, a settable value and a selection.
  static AXElementRef makeTextElement(const std::string& role = "AXTextField");
  // The process-wide system-wide element.
  static AXElementRef systemWide();

  // 0 means the system default.
  AXError setMessagingTimeout(float seconds);
  float messagingTimeout() const;

  AXError copyAttributeValue(const std::string& attribute, std::optional<AXValue>& value) const;
  AXError isAttributeSettable(const std::string& attribute, bool& settable) const;

  // --- Test settings ---
  void setAttribute(const std::string& attribute, AXValue value);
  void removeAttribute(const std::string& attribute);
  void setSettable(const std::string& attribute, bool settable);
  // Every query of this attribute fails with `error` (success clears it).
  void setError(const std::string& attribute, AXError error);
  // How long the element takes to answer; answers slower than the messaging
  // timeout fail with cannotComplete.
  void setResponseDelay(double seconds);
  void setQueryHook(QueryHook hook);
  int queryCount() const;
  void reset();

 private:
  AXError prepare(const std::string& attribute) const;

  struct State {
    std::map<std::string, AXValue> attributes;
    std::set<std::string> settable;
    std::map<std::string, AXError> errors;
    float timeout = 0;
    double delay = 0;
    QueryHook hook;
    mutable int queries = 0;
  };
  Guarded<State> state_;
};

}  // namespace tavrin::platform
