/*
 * Drives learned corrections through the run's own controller, settings page and Correct last
 * window, and reports each verdict through the context. The entry point bundles references to
 * those objects into one run, and six steps pass it along. They share the corrections file, the
 * last transcript, a test pasteboard and a rules log, and each step builds on what the one before
 * left there: pairs typed by hand go into a request, gain uses, lose one member and get it back
 * from the window. Moving a step therefore changes the pairs, counts and text that later checks
 * expect. The log is read last, when it holds the lines of the earlier steps.
 */
#include "selftest/settings/settings_selftest_corrections.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_assembly.h"
#include "app/settings_pages_wiring.h"
#include "selftest/settings/settings_selftest_context.h"
#include "selftest/settings/settings_selftest_corrections_fixture.h"
#include "selftest/settings/settings_selftest_probes.h"
#include "app/text_windows_wiring.h"
#include "controller/dictation.h"
#include "controller/take_session.h"
#include "settings/settings_window.h"
#include "text/correction_store.h"
#include "text/text_rule_settings.h"
#include "text/text_rules.h"

namespace tavrin {
namespace {

using Probes = SettingsSelfTestProbes;
using platform::Json;

// One walk through the group: the run's controller, its pages and windows.
struct CorrectionsRun {
  SettingsSelfTestContext& context;
  SettingsSelfTestCorrectionsFixture& fixture;
  Dictation& controller;
  CorrectionsList& list;
  CorrectLastWindow& correctLast;
};

// Builds a new store over the controller's corrections path on each call, so the answer does not
// lean on a store held by the page or the window.
std::vector<CorrectionEntry> correctionsListed(const CorrectionsRun& run) {
  return CorrectionStore(run.controller.correctionsURL(), &run.controller.diag).list();
}

// Keeps the store's order, so comparing the result with a literal vector checks the order of the
// pairs as well as their content.
std::vector<std::string> correctionsWrongs(const CorrectionsRun& run) {
  std::vector<std::string> wrongs;
  for (const auto& entry : correctionsListed(run)) wrongs.push_back(entry.wrong);
  return wrongs;
}

// Gives 0 while the page has no list view yet, so a check that expects rows fails there instead of
// following a null pointer.
std::size_t correctionsRows(const CorrectionsRun& run) {
  return run.list.list() ? run.list.list()->arrangedSubviews().size() : 0;
}

std::string correctionsNoteText(const CorrectionsRun& run) {
  return run.list.note() ? run.list.note()->stringValue() : std::string();
}

// The text-rule fields a request with no target gets now.
Json correctionsRuleRequest(const CorrectionsRun& run) {
  // Starting from an empty object means that whichever rule fields the result holds were put there
  // by addTextRuleFields. The switches are read from the preferences at the call, so this must run
  // after the clicks it is meant to observe.
  Json request = Json::object();
  TextRuleRequest take;
  take.calibrationActive = run.controller.checks.calibrationActive;
  take.testing = run.controller.checks.testing;
  take.correctionsURL = run.controller.correctionsURL();
  addTextRuleFields(request, TextRuleSettings(run.controller.preferences, run.controller.diag).switches(), take);
  return request;
}

// A missing key, a value of another type and a plain false all give false. The type is tested
// before the value is read.
bool correctionsFieldTrue(const Json& request, const char* key) {
  return request.contains(key) && request.at(key).is_boolean() && request.at(key).get<bool>();
}

// Zero stands both for a missing field and for one that is not an array.
std::size_t correctionsSent(const Json& request) {
  return request.contains("corrections") && request.at("corrections").is_array() ? request.at("corrections").size()
                                                                                   : 0;
}

// The text of a file, empty when it cannot be read.
std::string correctionsFileText(const std::filesystem::path& file) {
  // Binary mode keeps the bytes as stored, without newline translation on platforms that do it.
  std::ifstream in(file, std::ios::binary);
  if (!in) return "";
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Goes through the window's control instead of writing the preference, so the window's own
// handling is tested too. A click flips the switch, so the outcome depends on its state before the
// call.
void correctionsClickSwitch(CorrectionsRun& run, const char* id) {
  auto* control = run.context.settingsWindow().registry().switchControl(id);
  // The click below relies on fail not returning, because control is null here.
  if (!control) run.context.fail(std::string("the settings window has no switch ") + id);
  control->performClick();
}

void correctionsSave(CorrectionsRun& run) {
  if (!run.correctLast.saveButton()) run.context.fail("the Correct last window has no Save button");
  run.correctLast.saveButton()->performClick();
}

void correctionsByHand(CorrectionsRun& run) {
  // "cloud" to "Claude" changes letters and "docker file" to "Dockerfile" drops a space, so both
  // are accepted. "same" and "Same" differ only in case, which counts as no change.
  const bool cloud = run.list.addCorrection("cloud", "Claude");
  const bool docker = run.list.addCorrection("docker file", "Dockerfile");
  const bool same = run.list.addCorrection("same", "Same");
  // Read before the next add, which could replace the note that belongs to this refusal.
  const bool sameNote = correctionsNoteText(run) == "Those two are the same.";
  const bool empty = run.list.addCorrection("", "x");
  run.context.check("Add… stores a typed pair and refuses one that changes nothing",
                    cloud && docker && !same && sameNote && !empty);

  // Two of the four attempts were accepted, so two rows are expected, with "docker file" first
  // because it was added last. The note must now show its standing line instead of a refusal.
  run.list.rebuildCorrections();
  const auto words = Probes::pageLabels(*run.context.settingsWindow().tabs(), "Vocabulary");
  run.context.check("Learned corrections lists the pairs, newest first",
                    correctionsRows(run) == 2 && Probes::containsAll(words, {"cloud", "Claude", "→"}) &&
                        correctionsWrongs(run) == std::vector<std::string>{"docker file", "cloud"} &&
                        correctionsNoteText(run) == "Tavrin swaps the first for the second, every time.");
}

void correctionsInRequests(CorrectionsRun& run) {
  const Json live =
      run.context.assembly().session().progressive().liveRequest("x", "/tmp/x.wav", Json::object());
  // Null when the field is missing. The condition below then tests array, size and element types
  // before it reads a member, so a malformed request gives a failed check. Entry 0 is "docker
  // file" and entry 1 the older "cloud" pair, whose count is still 0 because no result has
  // reported a use yet.
  const Json* sent = live.contains("corrections") ? &live.at("corrections") : nullptr;
  const bool pairs = sent && sent->is_array() && sent->size() == 2 && (*sent)[0].is_object() &&
                     (*sent)[1].is_object() && (*sent)[0].value("wrong", "") == "docker file" &&
                     (*sent)[1].value("right", "") == "Claude" && (*sent)[1].contains("count") &&
                     (*sent)[1].at("count").is_number_integer() && (*sent)[1].at("count").get<std::int64_t>() == 0;
  // Nothing in this group turns the two rules on: they must already be on when it starts.
  // correctionsUses relies on the same state when one click each turns them off.
  run.context.check("a live request carries the same fields and the saved pairs",
                    correctionsFieldTrue(live, "numbers") && correctionsFieldTrue(live, "fillers") && pairs);
}

void correctionsUses(CorrectionsRun& run) {
  // The log must be in place before the first result is noted, since correctionsLog later looks
  // for the lines these calls write.
  run.fixture.installRulesLog();
  auto& session = run.context.assembly().session();
  // Reports two corrections, and the raw text holds both wrong forms, so each pair gains one use.
  // "Cloud" with a capital still has to match the stored "cloud".
  session.noteTextRules(Json{{"rules", {{"numbers", 1}, {"fillers", 0}, {"corrections", 2}}},
                             {"raw_text", "ask Cloud about the docker file"}});
  // Contains "cloud" but no rules object. If it were counted, that pair would reach 2 and the
  // comparison below would fail.
  session.noteTextRules(Json{{"raw_text", "no rules key means nothing is logged or counted cloud"}});
  // Reports zero corrections, so the counts must stay at 1 and 1. Its symbols value gives the log
  // check a line that ends in symbols=3.
  session.noteTextRules(Json{{"rules", {{"numbers", 0}, {"fillers", 0}, {"corrections", 0}, {"symbols", 3}}},
                             {"raw_text", "open main dot py double colon"}});
  std::vector<std::int64_t> counts;
  for (const auto& entry : correctionsListed(run)) counts.push_back(entry.count);
  run.context.check("a result that reports corrections counts a use for the pairs it fired",
                    counts == std::vector<std::int64_t>{1, 1});

  // The row's button is found by its identifier, which is the wrong form of the pair. If no button
  // matches, the pointer stays null and the check below fails.
  platform::Button* remove = nullptr;
  if (run.list.list()) {
    for (auto* button : Probes::quickButtons(*run.list.list())) {
      if (button->identifier() == "cloud") {
        remove = button;
        break;
      }
    }
  }
  if (remove) remove->performClick();
  // No rebuild is requested here, so one remaining row shows that the page refreshed itself after
  // the click. After that click the pointer is only tested for null, because the row it belonged
  // to should be gone.
  run.context.check("the Remove link on a row removes that pair",
                    remove && correctionsWrongs(run) == std::vector<std::string>{"docker file"} &&
                        correctionsRows(run) == 1);

  correctionsClickSwitch(run, TextRuleSettings::numbersAsDigitsKey);
  correctionsClickSwitch(run, TextRuleSettings::removeFillersKey);
  // Built after both clicks so that it sees the new switch values. "docker file" is the one pair
  // left after the removal above.
  const Json request = correctionsRuleRequest(run);
  run.context.check("switched off again: only the saved pair is sent",
                    !request.contains("numbers") && !request.contains("fillers") && correctionsSent(request) == 1);
}

void correctLastWindow(CorrectionsRun& run) {
  // Installed before Save is clicked, so that the fixed text lands on the test board and not on
  // the user's clipboard.
  run.fixture.installPasteboard();
  run.controller.take.setLastTranscript("I use cloud code every day.");
  if (auto* button = run.context.settingsWindow().registry().button("correctLast")) button->setEnabled(true);
  auto& window = run.correctLast.buildCorrectLast(run.controller.take.lastTranscript());
  auto* field = run.correctLast.field();
  auto* save = run.correctLast.saveButton();
  auto* cancel = run.correctLast.cancelButton();
  const auto texts = window.contentView() ? Probes::allLabels(*window.contentView()) : std::vector<std::string>{};
  // Also guards what follows: a null field, save or cancel button ends the run here, before the
  // code below uses those pointers.
  run.context.check(
      "Correct last window: editable text, the one line, Save (primary) and Cancel; never shown by construction",
      !window.isVisible() && window.title() == "Correct last" &&
          Probes::contains(texts, "Fix the words Tavrin got wrong. It will remember them.") && field &&
          field->isEditable && field->string() == "I use cloud code every day." && save && save->label() == "Save" &&
          save->primary() && cancel && cancel->label() == "Cancel");

  // Just one word differs from the transcript, so exactly one pair can be learned: cloud to
  // Claude. correctionsUses removed that pair earlier, so it comes back as the newest and stands
  // before "docker file".
  field->setString("I use Claude code every day.");
  correctionsSave(run);
  // Reads the raw file instead of the parsed entries, so the sentence would be found wherever in
  // the file it had been written. "every day" serves as the marker because it lies outside the
  // learned pair.
  const std::string stored = correctionsFileText(run.controller.correctionsURL());
  run.context.check(
      "Save learns the pair, copies the fixed text, says so in one line, and never stores the sentence",
      run.correctLast.note() &&
          run.correctLast.note()->stringValue() == "Learned: cloud → Claude\nCopied the fixed text." &&
          run.fixture.pasteboardString() == "I use Claude code every day." &&
          platform::Pasteboard::general().stringForType() != "I use Claude code every day." &&
          run.controller.take.lastTranscript() == "I use Claude code every day." &&
          correctionsWrongs(run) == std::vector<std::string>{"cloud", "docker file"} &&
          !Probes::has(stored, "every day") && !save->isEnabled() && !field->isEditable &&
          cancel->label() == "Close");
}

void correctLastOutcomes(CorrectionsRun& run) {
  // Saved without an edit. The board must still hold the sentence from the previous window, which
  // shows that nothing was copied over it.
  run.correctLast.buildCorrectLast("nothing changes here");
  correctionsSave(run);
  run.context.check("no change: nothing learned, nothing copied",
                    run.correctLast.note()->stringValue() == "Nothing to learn from this change." &&
                        run.fixture.pasteboardString() == "I use Claude code every day.");

  // Both sentences have six words but share none, so an equal word count must not be enough to
  // learn six pairs. The store stays at the two pairs it had, while the text is still copied.
  run.correctLast.buildCorrectLast("send it to the team today");
  run.correctLast.field()->setString("totally different words are here now");
  correctionsSave(run);
  run.context.check("a rewrite learns nothing but still copies the fixed text",
                    run.correctLast.note()->stringValue() == "Nothing to learn from this change.\nCopied the fixed text." &&
                        run.fixture.pasteboardString() == "totally different words are here now" &&
                        correctionsListed(run).size() == 2);

  run.correctLast.buildCorrectLast("x");
  run.correctLast.cancelButton()->performClick();
  // Fetched after the click, since cancelling may drop the window. No window and a hidden window
  // both count as closed.
  const auto* window = run.correctLast.window();
  run.context.check("Cancel closes without saving",
                    (!window || !window->isVisible()) && correctionsListed(run).size() == 2);
}

void correctionsLog(CorrectionsRun& run) {
  // Taken once, after the Correct last steps, so it holds their learn lines as well as the rules
  // lines. The pairs=1 line comes from the Claude edit.
  const std::string text = run.fixture.rulesLogText();
  // True only if none of the words occurs in the log. The words come from the pairs, the saved
  // sentences and the raw texts used earlier, so a leak from any of these sources would show.
  const auto hasNone = [&text](std::initializer_list<const char*> words) {
    for (const char* word : words) {
      if (Probes::has(text, word)) return false;
    }
    return true;
  };
  run.context.check("the log has counts only: rules applied …, corrections learn pairs=…; never the words",
                    Probes::has(text, "rules applied numbers=1 fillers=0 corrections=2") &&
                        Probes::has(text, "corrections learn pairs=1") &&
                        Probes::has(text, "corrections learn pairs=0") &&
                        hasNone({"cloud", "Claude", "docker", "Dockerfile", "every day", "different"}));
  // The first noted result had corrections 2 and no symbols value, so "corrections=2 symbols"
  // would appear only if the field were logged regardless.
  run.context.check("rules applied logs symbols=… only when the result has it; never the words",
                    Probes::has(text, "rules applied numbers=0 fillers=0 corrections=0 symbols=3") &&
                        !Probes::has(text, "corrections=2 symbols") && hasNone({"dot py", "double colon"}));
}

}  // namespace

void runCorrectionsChecks(SettingsSelfTestContext& context) {
  auto& pages = context.assembly().settingsPages().pages();
  // Declared before the run, which keeps a reference to it. If a check throws, its destructor does
  // the restoring.
  SettingsSelfTestCorrectionsFixture fixture(context);
  CorrectionsRun run{context, fixture, context.controller(), pages.corrections(),
                     context.assembly().textWindows().correctLast()};
  correctionsByHand(run);
  correctionsInRequests(run);
  correctionsUses(run);
  correctLastWindow(run);
  correctLastOutcomes(run);
  correctionsLog(run);
  // Called explicitly so that an error while restoring reaches the caller; the destructor would
  // swallow it. The destructor's own call then does nothing.
  fixture.restore();
}

}  // namespace tavrin
