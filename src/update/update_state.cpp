/*
 * Builds the `available` state and words each kind twice: `texts` for the About page and
 * `describe` for logs and tests.
 */
#include "update/update_state.h"

namespace tavrin {

UpdateState UpdateState::available(std::string version, platform::Url link, std::string notes) {
  UpdateState state(Kind::available);
  state.version_ = std::move(version);
  // The link is kept as text, so `link()` can return an empty string for the other kinds.
  state.link_ = link.absoluteString();
  state.notes_ = std::move(notes);
  return state;
}

UpdateTexts UpdateState::texts() const {
  const std::string check = "Check for Updates\u2026";
  switch (kind_) {
    case Kind::available: {
      std::string line = "Tavrin " + version_ + " is ready to download.";
      if (!notes_.empty()) line += " " + notes_;
      return {line, "Download"};
    }
    case Kind::idle:
      return {"Thanks for trying the beta.", check};
    case Kind::checking:
      return {"Checking for updates\u2026", check};
    case Kind::newest:
      return {"You have the newest version.", check};
    case Kind::failed:
      return {"Couldn't check for updates. Try again later.", check};
  }
  // Reached only by a value outside the named kinds. The switch has no default, which lets a
  // compiler warn when a new kind is not handled.
  return {"Thanks for trying the beta.", check};
}

std::string describe(const UpdateState& state) {
  switch (state.kind()) {
    case UpdateState::Kind::available:
      // The version, link and quoted note appear in that order, so an empty note still shows as
      // "".
      return "available(" + state.version() + ", " + state.link() + ", \"" + state.notes() + "\")";
    case UpdateState::Kind::idle:
      return "idle";
    case UpdateState::Kind::checking:
      return "checking";
    case UpdateState::Kind::newest:
      return "newest";
    case UpdateState::Kind::failed:
      return "failed";
  }
  return "idle";
}

}  // namespace tavrin
