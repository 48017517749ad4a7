/*
 * Holds one remote desktop portal session and turns its events into a TypingConsent for the
 * follower. ask() opens a session with the stored token, the portal's hooks feed keepToken() and
 * become(), and become() is the one place that changes the consent, drops the token, logs and
 * notifies. Typing goes straight to the portal and answers false while there is none. Without
 * D-Bus support, asking only reports the consent as unavailable.
 */
#include "app/lent_keyboard.h"

#include <cstdio>
#include <fstream>

#if defined(TAVRIN_HAVE_SDBUS)
#include "platform/dbus/remote_desktop_portal.h"
#endif

namespace tavrin {

namespace {

using State = TypingConsent::State;

// Starts with a semicolon because it is appended to a reason: "no reply" becomes "no reply; native
// windows' texts stay copied".
constexpr const char* kCopiedStill = "; native windows' texts stay copied";

}  // namespace

struct LentKeyboard::Session {
#if defined(TAVRIN_HAVE_SDBUS)
  std::unique_ptr<platform::dbus::RemoteDesktopPortal> portal;
#endif
  // The desktop granted this session once: a close after it ends the consent.
  bool granted = false;
};

LentKeyboard::LentKeyboard(std::string busAddress, std::filesystem::path tokenFile)
    : busAddress_(std::move(busAddress)), tokenFile_(std::move(tokenFile)) {}

// Defined here, where Session is complete, because the unique_ptr needs the full type to delete
// it.
LentKeyboard::~LentKeyboard() = default;

std::unique_ptr<LentKeyboard> LentKeyboard::start(const std::string& busAddress, std::filesystem::path tokenFile) {
  std::unique_ptr<LentKeyboard> keyboard(new LentKeyboard(busAddress, std::move(tokenFile)));
  // No follower can be set yet, so what is reported during this ask reaches one through follow(),
  // which replays the present consent.
  keyboard->ask();
  return keyboard;
}

void LentKeyboard::ask() {
#if defined(TAVRIN_HAVE_SDBUS)
  using Portal = platform::dbus::RemoteDesktopPortal;
  auto session = std::make_unique<Session>();
  // Moving the unique_ptr later does not move the Session, so this address stays good for the
  // hooks. Keeping `granted` there lets each new session start as not granted.
  Session* current = session.get();
  Portal::Hooks hooks;
  hooks.tokenChanged = [this](const std::string& token) { keepToken(token); };
  hooks.stateChanged = [this, current](Portal::State state, Portal::Refusal refusal, const std::string& why) {
    switch (state) {
      case Portal::State::asking: return become({State::asking, why});
      case Portal::State::ready:
        current->granted = true;
        return become({State::allowed, {}});
      case Portal::State::closed:
        // The desktop closes a session it was refused: the refusal stands.
        if (consent_.refused()) return;
        // A dialog the desktop closed before any answer was not answered.
        return become({current->granted ? State::ended : State::unanswered, why + kCopiedStill});
      case Portal::State::refused:
        switch (refusal) {
          case Portal::Refusal::declined: return become({State::declined, why + kCopiedStill});
          case Portal::Refusal::unanswered: return become({State::unanswered, why + kCopiedStill});
          case Portal::Refusal::unavailable:
          case Portal::Refusal::failed:
          case Portal::Refusal::none: return become({State::unavailable, why + kCopiedStill});
        }
    }
  };
  // The session's state lives as long as its portal, which calls back into it.
  session_ = std::move(session);
  auto started = Portal::start(busAddress_, readToken(), std::move(hooks));
  // After a failed start session_ stays set with a null portal, which is why ready() and
  // typeChord() test both pointers.
  if (!started) {
    become({State::unavailable, started.error().message + kCopiedStill});
    return;
  }
  session_->portal = std::move(*started);
  // Until the person answers, the desktop is asking.
  if (session_->portal->state() == Portal::State::asking) {
    become({State::asking, "the desktop asks the person to allow remote interaction"});
  }
#else
  become({State::unavailable, std::string("this build has no D-Bus support (libsystemd-dev)") + kCopiedStill});
#endif
}

void LentKeyboard::askAgain() {
  if (consent_.state == State::allowed) return;
  // Ending the old session first closes a dialog it may still show.
  session_.reset();
  // After a declined, unanswered or ended consent become() has already removed the token, so this
  // ask starts without one; after an unavailable portal the kept token is offered again.
  ask();
}

void LentKeyboard::become(TypingConsent consent) {
  // A repeated consent stops here, so it is neither logged nor told twice. The follower is called
  // last, when consent_ and the token file already match the new state.
  if (consent == consent_) return;
  consent_ = std::move(consent);
  if (consent_.state == State::declined || consent_.state == State::unanswered || consent_.state == State::ended) {
    forgetToken();
  }
  std::fprintf(stderr, "tavrin: remote desktop: %s%s%s\n", TypingConsent::nameOf(consent_.state),
               consent_.why.empty() ? "" : ": ", consent_.why.c_str());
  if (follower_) follower_(consent_);
}

void LentKeyboard::follow(std::function<void(const TypingConsent&)> changed) {
  follower_ = std::move(changed);
  if (follower_) follower_(consent_);
}

bool LentKeyboard::ready() const {
#if defined(TAVRIN_HAVE_SDBUS)
  return session_ && session_->portal && session_->portal->ready();
#else
  return false;
#endif
}

bool LentKeyboard::typeChord(const std::vector<unsigned long>& keysyms) {
#if defined(TAVRIN_HAVE_SDBUS)
  return session_ && session_->portal && session_->portal->typeChord(keysyms);
#else
  (void)keysyms;
  return false;
#endif
}

std::string LentKeyboard::readToken() const {
  std::ifstream file(tokenFile_);
  std::string token;
  // Reads the first line without its newline, the form keepToken() writes. A missing file gives an
  // empty token.
  std::getline(file, token);
  return token;
}

void LentKeyboard::keepToken(const std::string& token) const {
  std::error_code error;
  std::filesystem::create_directories(tokenFile_.parent_path(), error);
  // The token goes to a neighbouring file first and is renamed over the real one, so a failed
  // write leaves the previous token file as it was.
  const auto written = tokenFile_.string() + ".new";
  {
    std::ofstream file(written, std::ios::trunc);
    // Access is narrowed while the file is still empty, before the token is written into it.
    std::filesystem::permissions(written, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 error);
    file << token << "\n";
    // Flushing brings a write error out here, before the rename; the block's end then closes the
    // file.
    if (!file.flush()) {
      std::fprintf(stderr, "tavrin: remote desktop: the consent could not be kept; it is asked again next start\n");
      return;
    }
  }
  std::filesystem::rename(written, tokenFile_, error);
}

void LentKeyboard::forgetToken() const {
  std::error_code error;
  // The error_code form does not throw, and a token file that is already gone is no error.
  std::filesystem::remove(tokenFile_, error);
}

}  // namespace tavrin
