/*
 * Checks what the shortcut row shows: its note with a tone, the caps text and the set of visible
 * controls. The functions under test get the current shortcut, the recorder's state and two flags
 * as arguments, so the tests set states directly and feed no key events. The phase outranks the
 * changed flag: a captured candidate is announced as ready even when changed is set.
 */
#include "shortcut/shortcut_row_model.h"

#include <gtest/gtest.h>

#include "platform/keyboard/key_event.h"
#include "shortcut/shortcut_keys.h"

namespace tavrin {
namespace {

using Phase = ShortcutRecorder::Phase;
using Tone = ShortcutNoteTone;
namespace Flag = platform::ModifierFlag;

// The advice the Fn key needs on a Mac, as the user reads it; a Linux desktop
// never sees the key, so there is none to give there.
const std::string kFnAdvice = platform::kHereWords == platform::DesktopWords::macOS
                                  ? "If Fn opens the emoji picker or system dictation, set \u201CPress \U0001F310 key "
                                    "to\u201D to Do Nothing in Keyboard settings."
                                  : "";

TEST(ShortcutRowModel, NoteByPhaseAndShortcut) {
  const ShortcutSpec commandOptionK = ShortcutSpec::combo(40, Flag::command | Flag::option);
  const ShortcutSpec f5 = ShortcutSpec::combo(96, 0);
  // The dereference relies on tap() accepting the Fn key.
  const ShortcutSpec fn = *ShortcutSpec::tap(ShortcutKeys::fnKeyCode);
  // The consumed flag matters for a combo: false turns its note into a warning that the key may
  // also be typed. Taps keep a plain note with consumed false.
  struct Case {
    const char* name;
    ShortcutSpec spec;
    Phase phase;
    std::optional<std::string> reason;
    bool changed;
    bool consumed;
    ShortcutNote expected;
  };
  // The captured notes end with the advice for the candidate. F5 has none, so its expected text
  // stops at the space after the full stop.
  const std::vector<Case> cases = {
      {"default", ShortcutSpec::rightCommand, Phase::idle(), {}, false, false,
       {"Tap it to try it in Try Tavrin.", Tone::plain}},
      {"changed", ShortcutSpec::rightOption, Phase::idle(), {}, true, false,
       {"Shortcut changed. Tap it now to try.", Tone::works}},
      {"combo registered", commandOptionK, Phase::idle(), {}, false, true,
       {"Press it to try it in Try Tavrin.", Tone::plain}},
      {"combo not registered", commandOptionK, Phase::idle(), {}, false, false,
       {"This shortcut may also type its key in some apps.", Tone::problem}},
      {"fn", fn, Phase::idle(), {}, false, false,
       {kFnAdvice.empty() ? "Tap it to try it in Try Tavrin." : kFnAdvice, Tone::plain}},
      {"listening", ShortcutSpec::rightCommand, Phase::listening(), {}, false, false, {"Esc cancels.", Tone::plain}},
      {"refused", ShortcutSpec::rightCommand, Phase::listening(), std::string(ShortcutSpec::typingReason), false, false,
       {std::string(ShortcutSpec::typingReason), Tone::problem}},
      {"captured", ShortcutSpec::rightCommand, Phase::captured(f5), {}, true, false,
       {f5.display() + " is ready. ", Tone::plain}},
      {"captured fn", ShortcutSpec::rightCommand, Phase::captured(fn), {}, true, false,
       {fn.display() + " is ready. " + kFnAdvice, Tone::plain}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShortcutRowModel::noteText(c.spec, c.phase, c.reason, c.changed, c.consumed), c.expected) << c.name;
  }
}

TEST(ShortcutRowModel, CapsAndControlsByPhase) {
  const ShortcutSpec f5 = ShortcutSpec::combo(96, 0);
  ShortcutRecorder recorder;
  auto shape = ShortcutRowModel::shape(ShortcutSpec::rightCommand, recorder, false, false);
  EXPECT_EQ(shape.caps, ShortcutSpec::rightCommand.display());
  // Sets compare without order, so this fixes which controls are visible, not where they stand.
  EXPECT_EQ(shape.shown, (std::set<std::string>{"record", "choices"}));
  // Assigning the phase skips start() and feed(), so the shape has to follow from the phase
  // itself.
  recorder.phase = Phase::listening();
  shape = ShortcutRowModel::shape(ShortcutSpec::rightCommand, recorder, false, false);
  // While listening, the caps show a fixed text instead of the current shortcut, and cancel is the
  // one control left.
  EXPECT_EQ(shape.caps, ShortcutRowModel::listeningCaps);
  EXPECT_EQ(shape.shown, (std::set<std::string>{"cancel"}));
  recorder.phase = Phase::captured(f5);
  shape = ShortcutRowModel::shape(ShortcutSpec::rightCommand, recorder, false, false);
  // The caps show the candidate F5, not the right Command that is still in force.
  EXPECT_EQ(shape.caps, f5.display());
  EXPECT_EQ(shape.shown, (std::set<std::string>{"use", "again", "cancel"}));
  // Each pair is the label the user sees, then the preset's raw value. The order matters, as the
  // checks go by index.
  const auto choices = ShortcutRowModel::commonChoices();
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0], (std::pair<std::string, std::string>{"Right Super", "right-command"}));
  EXPECT_EQ(choices[2], (std::pair<std::string, std::string>{"Right Ctrl", "right-control"}));
}

}  // namespace
}  // namespace tavrin
