// UpdateState: what the About page shows of the update check. `available`
// carries the newer version's text, the link to open and the cleaned note; the
// other kinds carry nothing. A value type; the initial value is `idle`.
#pragma once

#include <string>

#include "platform/net/url.h"

namespace tavrin {

struct UpdateTexts {
  std::string line;
  std::string buttonTitle;
  friend bool operator==(const UpdateTexts&, const UpdateTexts&) = default;
};

class UpdateState {
 public:
  enum class Kind { available, idle, checking, newest, failed };

  UpdateState() = default;
  static UpdateState available(std::string version, platform::Url link, std::string notes);
  static UpdateState idle() { return UpdateState(Kind::idle); }
  static UpdateState checking() { return UpdateState(Kind::checking); }
  static UpdateState newest() { return UpdateState(Kind::newest); }
  static UpdateState failed() { return UpdateState(Kind::failed); }

  Kind kind() const { return kind_; }
  bool is(Kind kind) const { return kind_ == kind; }
  // Payload of `available` (empty otherwise).
  const std::string& version() const { return version_; }
  const std::string& link() const { return link_; }
  const std::string& notes() const { return notes_; }

  // The About line and the button title for this state.
  UpdateTexts texts() const;

  friend bool operator==(const UpdateState&, const UpdateState&) = default;

 private:
  explicit UpdateState(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::idle;
  std::string version_;
  std::string link_;
  std::string notes_;
};

// "available(0.1.0-beta.14)", "idle", ...: for logs and test messages.
std::string describe(const UpdateState& state);

}  // namespace tavrin
