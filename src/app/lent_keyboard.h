// LentKeyboard: the desktop's keyboard for the paste chord in native windows
// where the compositor lends none (GNOME, KDE), through the RemoteDesktop
// portal, and the person's consent to it as the setup and settings windows
// show it. The session is asked for at start; the desktop shows its consent
// dialog. `askAgain` drops a session that was declined, left unanswered or
// ended (or one still asking) and asks for a new one, so the dialog shows
// again without a restart.
// The portal's restore token is kept in `tokenFile` (readable by the person
// only, never logged) and handed back at the next ask; a consent the person
// declined, left unanswered or ended forgets it, so a stale token never
// stands for an allowed one. A missing or failing portal keeps it: that was
// not the person's answer.
// Each change goes to standard error and to the follower. Main thread only;
// it outlives nothing it is handed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/typing_consent.h"

namespace tavrin {

class LentKeyboard {
 public:
  // Asks the portal on the session bus at `busAddress` (empty: the user's).
  static std::unique_ptr<LentKeyboard> start(const std::string& busAddress, std::filesystem::path tokenFile);
  ~LentKeyboard();
  LentKeyboard(const LentKeyboard&) = delete;
  LentKeyboard& operator=(const LentKeyboard&) = delete;

  const TypingConsent& consent() const { return consent_; }
  // A new session in place of the present one; nothing while the consent is allowed.
  void askAgain();
  // `changed` hears each change, and the present consent at once; null: nobody.
  void follow(std::function<void(const TypingConsent& consent)> changed);

  // The chord typist: whether the keyboard is lent, and typing a chord with it.
  bool ready() const;
  bool typeChord(const std::vector<unsigned long>& keysyms);

 private:
  LentKeyboard(std::string busAddress, std::filesystem::path tokenFile);
  struct Session;
  void ask();
  void become(TypingConsent consent);
  std::string readToken() const;
  void keepToken(const std::string& token) const;
  void forgetToken() const;

  std::string busAddress_;
  std::filesystem::path tokenFile_;
  std::unique_ptr<Session> session_;
  TypingConsent consent_;
  std::function<void(const TypingConsent&)> follower_;
};

}  // namespace tavrin
