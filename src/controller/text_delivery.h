// Text delivery into the front application: a final text goes through the
// general pasteboard and a synthetic Command-V into the application that was
// frontmost when the take began, 0.05 s after the result; the application
// never types characters one by one. A practice take goes into its practice
// field instead and never touches the pasteboard. One leading space joins a
// text to the previous dictation in the same application (less than 120 s
// ago, ended with a non-whitespace character). The delayed step re-checks
// every precondition, since a cancel, a new take or an application switch can
// happen in the gap; a text that cannot be typed stays on the pasteboard.
// On a Wayland session X names no native window: the front application is
// then what the session tells (`services.target.sessionFront`), else unknown.
// An unknown target is no refusal: the focus checks are skipped and only the
// paste's witness (the target asking for the text) makes the paste sure;
// without one it ends unsure, the text left on the pasteboard.
// A paste's after-work (the history save, the take folder's removal) runs
// right after the Command-V, or first thing on any other outcome, so the
// user's wait ends with the keystroke; a new take or the exit settles work
// still pending. A delivery never touches the pasteboard while the previous
// paste still waits for its judgement. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controller/paste_confirmation.h"
#include "platform/desktop/running_application.h"
#include "foundation/take_id.h"
#include "platform/run_loop.h"
#include "platform/thread_checker.h"

namespace tavrin {

class Dictation;

class TextDelivery {
 public:
  static constexpr double deliveryDelay = 0.05;
  static constexpr double joinWindowSeconds = 120.0;
  static constexpr std::uint16_t vKeyCode = 9;

  TextDelivery(Dictation& dictation, PasteConfirmation& confirmation);
  ~TextDelivery();
  TextDelivery(const TextDelivery&) = delete;
  TextDelivery& operator=(const TextDelivery&) = delete;

  // Delivers one final text; the keystroke follows 0.05 s later. `afterPaste`
  // runs once: right after the keystroke, or before any other outcome.
  void paste(const std::string& text, std::function<void()> afterPaste = nullptr);
  // Runs a pending after-work now (a take starts, the application exits).
  void settleAfterPaste();
  // A new take starts: a delivery still waiting out its delay goes now, under
  // its own take, before the new take can touch the pasteboard.
  void deliverPendingNow();

  static std::string joinedPaste(const std::string& text, bool sameTarget, double secondsSinceLast,
                                 bool lastEndedOpen);

  // Where a take's text goes: the front application, or a practice field.
  enum class Practice { none, settings, setup };

  // Whether the target is named (or known to be none) or unknown.
  enum class Target { named, unknown };
  struct Front {
    std::optional<platform::RunningApplication> app;
    Target kind = Target::named;
  };
  // The front application now, as the session can tell it.
  Front front() const;

  // A take begins: its target is the application frontmost now.
  void prepare(std::optional<platform::RunningApplication> target, Practice practice, Target kind = Target::named);
  Target targetKind() const { return targetKind_; }
  const std::optional<platform::RunningApplication>& target() const { return target_; }
  Practice practice() const { return practice_; }
  // Seconds from the end of the audio to the last posted paste.
  double lastEndAudioToPaste() const { return lastEndAudioToPaste_; }

  // Practice fields: the settings window's Try page, and the setup window's
  // ready page (empty while that window does not exist).
  std::function<void(const std::string&)> insertSettingsPractice;
  std::function<void(const std::string&)> insertSetupPractice;
  // Runs after a sent paste, with what was pasted, while the synthetic check runs (`checks.testing`).
  std::function<void(const std::string&)> syntheticCheckSent;
  // Runs when that paste was not delivered (the focus changed or the target went).
  std::function<void()> syntheticCheckUndelivered;

 private:
  // What the delivery step re-checks: everything, or (once it has waited for
  // the previous paste) only that the target is still in front.
  enum class Checks { all, frontOnly };
  void deliver(const TakeId& generation, const platform::RunningApplication& carried, Target kind,
               const std::string& text, Checks checks);
  // The delivery step after its delay, for `carried` of `kind`.
  void schedule(const platform::RunningApplication& carried, Target kind, const std::string& text);
  void practice(const std::string& text);
  void targetUnavailable(const std::string& text);
  void focusChanged(const std::string& text, const char* stage);
  bool targetTerminated(const platform::RunningApplication& app) const;
  std::string logID() const;

  platform::ThreadChecker mainThread_;  // main thread only: checked in debug builds
  Dictation& dictation_;
  PasteConfirmation& confirmation_;
  std::optional<platform::RunningApplication> target_;  // frontmost when the take began
  Practice practice_ = Practice::none;
  Target targetKind_ = Target::named;
  double lastEndAudioToPaste_ = 0;
  std::function<void()> afterPaste_;
  platform::WorkItem pending_;  // the delivery step waiting out its delay
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavrin
