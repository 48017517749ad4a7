/*
 * Drives the settings pages inside a real settings window and compares what they show with what
 * was stored. The fixture's members stand for the outside facts, such as endpoint, edition, memory
 * and change gate, and the hooks read them when called. A test therefore sets what the build
 * depends on before showSettings, then changes members and triggers an action, a rebuild or a sync
 * step to see the page follow. Shown texts are gathered by walking the view tree, and stored data
 * is read back from preferences, the editor or the corrections file. The last tests lay the window
 * out at two widths and check positions.
 */
#include <gtest/gtest.h>

#include "platform/system_words.h"
#include "platform/ui/alert.h"
#include "platform/ui/image.h"
#include "platform/ui/progress_indicator.h"
#include "settings/format_chips.h"
#include "settings/shortcut_settings_page.h"
#include "settings_pages_fixture.h"
#include "text/correction_store.h"
#include "ui_kit/buttons.h"

namespace tavrin::testing {
namespace {

// The texts of every label in a view's tree, in tree order.
void collectTexts(platform::View& view, std::vector<std::string>& out) {
  // A view's own text goes in before those of its subviews, which gives a row's texts in the order
  // of its subviews. Nothing here asks whether a view is hidden, so hidden texts are collected
  // too.
  if (auto* field = dynamic_cast<platform::TextField*>(&view)) out.push_back(field->stringValue());
  if (auto* link = dynamic_cast<VantleLink*>(&view)) out.push_back(link->label());
  if (auto* button = dynamic_cast<VantleButton*>(&view)) out.push_back(button->label());
  for (const auto& sub : view.subviews()) collectTexts(*sub, out);
}
std::vector<std::string> texts(platform::View* view) {
  std::vector<std::string> out;
  // pageStack returns null for a page that is not there. The empty list then makes a check for an
  // expected text fail instead of crashing the test.
  if (view) collectTexts(*view, out);
  return out;
}
bool contains(const std::vector<std::string>& all, const std::string& text) {
  // Matches a whole text, not a part of one, so expected strings must be complete.
  return std::find(all.begin(), all.end(), text) != all.end();
}

// Chips per line of a filled stack (the spacer ending each line is not counted).
std::vector<std::size_t> lineSizes(platform::StackView& stack) {
  std::vector<std::size_t> sizes;
  for (const auto& line : stack.arrangedSubviews()) {
    auto* row = dynamic_cast<platform::StackView*>(line.get());
    // A fatal ASSERT cannot be used here, because GoogleTest allows those only in functions that
    // return void. The check records the failure and the next line skips the row.
    EXPECT_NE(row, nullptr);
    if (!row) continue;
    // The last view must be the spacer, known by its hugging priority of 1, before it may be left
    // out of the count. A row with three arranged views then counts as two chips.
    EXPECT_EQ(row->arrangedSubviews().back()->contentHuggingPriority(platform::Orientation::horizontal), 1);
    sizes.push_back(row->arrangedSubviews().size() - 1);
  }
  return sizes;
}

TEST(FormatChips, LinesBreakBeforeTheChipThatWouldPassTheWidth) {
  // The measurer gives widths whose estimates are exactly the numbers below.
  const double extra = FormatChips::chipExtraWidth() + FormatChips::kSpacing;
  struct Case {
    const char* name;
    std::vector<double> estimates;
    std::vector<std::size_t> lines;
  };
  // The limit is 500. 250 + 250 just fits, while 250 + 251 = 501 breaks. With four chips of 200
  // and one of 99, the third would make 600 and starts a new line, where 200 + 200 + 99 = 499
  // fits, hence 2 and 3.
  const std::vector<Case> cases = {
      {"exactly the width stays on one line", {250, 250}, {2}},
      {"one point more breaks", {250, 251}, {1, 1}},
      {"a wide chip gets a line of its own", {100, 600, 100}, {1, 1, 1}},
      {"several lines", {200, 200, 200, 200, 99}, {2, 3}},
      {"no labels", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> labels;
    std::map<std::string, double> widths;
    for (std::size_t k = 0; k < c.estimates.size(); ++k) {
      labels.push_back("label" + std::to_string(k));
      // For an estimate of 250, the measured width and the extra add up to 249.6, which reaches
      // 250 only by rounding up. The cases therefore depend on the rounding as well as on the sum.
      widths[labels.back()] = c.estimates[k] - extra - 0.4;  // taken up to the next whole point
    }
    platform::StackView stack;
    // Fills the stack once with other labels, so that the second call has lines to replace.
    FormatChips::fillChips({"old", "lines"}, stack, 500, [](const std::string&) { return 10.0; });
    FormatChips::fillChips(labels, stack, 500, [&](const std::string& label) { return widths.at(label); });
    EXPECT_EQ(lineSizes(stack), c.lines) << c.name;
    // Counts subviews rather than arranged subviews, because a line taken only out of the
    // arrangement would still be in the tree.
    EXPECT_EQ(stack.subviews().size(), c.lines.size()) << c.name;  // earlier lines left the tree
  }
}

TEST(FormatChips, ModeButtonsAreFoundOnceParentsFirst) {
  auto outer = makeModeSegment("prompt", true, nullptr, "settingsModeChosen");
  auto nested = makeModeSegment("default", true, nullptr, "settingsModeChosen");
  // The nested segment sits inside the outer one, so a careless walk could meet its buttons twice.
  // Two segments with two buttons each must give four ids, not six.
  outer->addSubview(nested);
  const auto found = FormatChips::modeButtons(outer);
  std::vector<std::string> ids;
  for (const auto& button : found) ids.push_back(button->identifier());
  EXPECT_EQ(ids, (std::vector<std::string>{"mode-default", "mode-prompt", "mode-default", "mode-prompt"}));
}

// The General page speaks this desktop's words: no notch where there is none.
TEST(SettingsPages, GeneralPageSaysWhereThePillSitsInThisDesktopsWords) {
  SettingsPagesFixture f;
  f.window().showSettings();
  const auto shown = texts(pageStack(f.window(), "General"));
  // The expected line goes through the same wording step as the page, so the check holds on every
  // desktop and not only where the text says notch.
  const std::string sizeLine = platform::SystemWords::say("The small pill beside the notch: wave, status and notices.");
  EXPECT_TRUE(contains(shown, sizeLine)) << sizeLine;
  if (platform::kHereWords != platform::DesktopWords::macOS) {
    for (const auto& text : shown) EXPECT_EQ(text.find("notch"), std::string::npos) << text;
  }
}

// The Shortcut page's sidebar picture is a drawn symbol, the Mac's ⌘ only on a Mac.
TEST(SettingsPages, TheShortcutPageShowsTheCommandKeyOnlyOnAMac) {
  const std::string shortcut = SettingsWindow::settingsSymbol("Shortcut");
  // A symbol name without a drawing would leave the sidebar picture empty, so the name alone is
  // not enough.
  EXPECT_TRUE(platform::Image::hasSymbol(shortcut)) << shortcut;
  // Comparing the two conditions fails in both directions: the command symbol off a Mac, and
  // another symbol on one.
  EXPECT_EQ(shortcut == "command", platform::kHereWords == platform::DesktopWords::macOS);
}

// On Wayland the Shortcut page says how to bind the toggle command; on X11 it has no such line.
TEST(SettingsPages, TheShortcutPageSaysHowToBindTheToggleOnWaylandOnly) {
  for (const bool wayland : {false, true}) {
    SCOPED_TRACE(wayland ? "Wayland" : "X11");
    SettingsPagesFixture f;
    f.options.reads.waylandSession = [wayland] { return wayland; };
    f.window().showSettings();
    const auto shown = texts(pageStack(f.window(), "Shortcut"));
    EXPECT_EQ(contains(shown, ShortcutSettingsPage::waylandNote), wayland);
    EXPECT_EQ(contains(shown, "tavrin --toggle"), wayland);
    EXPECT_TRUE(contains(shown, "Backup shortcut")) << "the page's own rows stay";
  }
}

// On Wayland the note also says which key the desktop's own shortcut service
// gave the backup chord, and follows the desktop's answer after the page was built.
TEST(SettingsPages, TheWaylandNoteSaysTheDesktopsKeyForTheBackup) {
  struct Case {
    const char* name;
    std::optional<std::string> trigger;
    const char* says;  // none: the plain note
  };
  const std::vector<Case> cases = {
      {"the desktop does not run it", std::nullopt, nullptr},
      {"bound to a key", "Ctrl+Alt+Space", "your desktop runs it on Ctrl+Alt+Space."},
      {"bound to no key", "", "gave it no key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts empty and is captured by reference, so the page is built while nothing is known and
    // the later assignment reaches the same hook. It is declared before the fixture so that it
    // outlives the window that reads it.
    std::optional<std::string> trigger;
    SettingsPagesFixture f;
    f.options.reads.waylandSession = [] { return true; };
    f.options.reads.desktopBackupTrigger = [&trigger] { return trigger; };
    f.window().showSettings();
    auto* note = dynamic_cast<platform::TextField*>(f.window().registry().view("shortcut.waylandNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->stringValue(), ShortcutSettingsPage::waylandNote) << "nothing known yet";
    trigger = c.trigger;
    // Changing the variable does not touch the label. The shortcut row's sync step makes the page
    // ask the hook again and rewrite the note.
    f.window().registry().runSyncSteps(SettingsSyncStep::shortcutRow);
    // Finding the plain note at position 0 means the text starts with it: the desktop's answer is
    // added after the instructions and does not replace them.
    EXPECT_EQ(note->stringValue().rfind(ShortcutSettingsPage::waylandNote, 0), 0u) << note->stringValue();
    if (c.says) {
      EXPECT_NE(note->stringValue().find(c.says), std::string::npos) << note->stringValue();
    } else {
      EXPECT_EQ(note->stringValue(), ShortcutSettingsPage::waylandNote);
    }
  }
}

TEST(SettingsPages, ModesPageControlsDriveTheirPreferences) {
  SettingsPagesFixture f;
  auto& window = f.window();
  window.showSettings();
  auto& registry = window.registry();
  // The fixture has an endpoint by default, so the Modes page is built, with one button each for
  // Default and Prompt.
  ASSERT_EQ(registry.modeButtons().size(), 2u);
  for (const char* id : {"tidyWords", "askAgain"}) EXPECT_NE(registry.switchControl(id), nullptr) << id;
  EXPECT_EQ(registry.label(SettingsLabel::modeHint)->stringValue(),
            "Types what you say, with punctuation, in the language you speak.");

  struct Step {
    const char* name;
    bool gateOpen;
    std::size_t press;  // 0 Default, 1 Prompt
    std::string stored;
  };
  // The steps share one window and build on each other. The refused press on Default expects
  // prompt because the first step stored it, and the third step shows that the same press works
  // once the gate is open.
  for (const auto& step : {Step{"prompt", true, 1, "prompt"}, Step{"refused while recording", false, 0, "prompt"},
                           Step{"back to default", true, 0, "default"}}) {
    f.gateOpen = step.gateOpen;
    window.performAction("settingsModeChosen", registry.modeButtons()[step.press].get());
    EXPECT_EQ(f.style, step.stored) << step.name;
    for (const auto& button : registry.modeButtons()) {
      // The buttons must show the stored mode and not the one last pressed. After the refused
      // press on Default, mode-prompt is still the chosen one.
      EXPECT_EQ(button->chosen(), button->identifier() == "mode-" + step.stored) << step.name;
    }
  }

  // Pairs the switch's id with its preference key, since the two differ for askAgain, which is
  // stored as askAgainEnabled.
  const auto switchTable = std::vector<std::pair<std::string, std::string>>{{"tidyWords", "tidyWords"},
                                                                           {"askAgain", "askAgainEnabled"}};
  for (const auto& [id, key] : switchTable) {
    // The fallback stands for a preference that was never set: askAgainEnabled then counts as on
    // and tidyWords as off. The first press must therefore turn one off and the other on.
    const bool before = f.preferences.boolOr(key, key == "askAgainEnabled");
    window.performAction("settingsSwitched", registry.switchControl(id));
    EXPECT_EQ(f.preferences.boolOr(key, true), !before) << id;
    EXPECT_EQ(registry.switchControl(id)->state() == platform::ControlState::on, !before) << id;
  }

  // A saved format shows among the chips without a rebuild.
  EXPECT_TRUE(contains(texts(registry.formatsHost()), "Your own format, started by a word you choose."));
  f.userFormats = {"Thank-you note"};
  f.modes.rebuildUserFormats();
  // The host's texts are collected again because the rebuild changes them: the line that explains
  // own formats gives way to one that says how to use a saved format.
  const auto host = texts(registry.formatsHost());
  EXPECT_TRUE(contains(host, "Say its word in Prompt mode to use it."));
  EXPECT_TRUE(contains(host, "Thank-you note"));
  window.performAction("addFormat", registry.button("addFormat"));
  EXPECT_EQ(f.performed.back(), "addFormat");
}

TEST(SettingsPages, VocabularyPageAddsAndRemovesWordsBehindTheGate) {
  SettingsPagesFixture f;
  auto& window = f.window();
  window.showSettings();
  auto& page = f.vocabulary;
  EXPECT_EQ(page.note()->stringValue(), VocabularyEditor::emptyNote);

  page.heardField()->setStringValue("cloud");
  page.writeField()->setStringValue("Claude");
  // The action is sent once from each field, here and in the second addition below, so either one
  // can submit the pair.
  window.performAction("addVocabulary", page.heardField());
  EXPECT_EQ(page.heardField()->stringValue(), "");
  EXPECT_EQ(page.note()->stringValue(), "");
  // The fallback is false, so true can only come from a stored value: adding a word also switches
  // the text rules on.
  EXPECT_TRUE(f.preferences.boolOr("textRulesEnabled", false));
  ASSERT_EQ(page.list()->arrangedSubviews().size(), 1u);
  EXPECT_EQ(texts(page.list()), (std::vector<std::string>{"cloud", "→", "Claude", "Remove"}));

  page.heardField()->setStringValue("Tavrin");
  window.performAction("addVocabulary", page.writeField());
  // With nothing in the second field the word is stored as its own replacement, as the rules
  // compared further down show, and the row leaves out the arrow and the second text. The newest
  // word is the first row.
  EXPECT_EQ(texts(page.list()->arrangedSubviews().front().get()), (std::vector<std::string>{"Tavrin", "Remove"}));

  // While a take runs nothing changes.
  f.gateOpen = false;
  page.heardField()->setStringValue("blocked");
  window.performAction("addVocabulary", page.heardField());
  // The link's identifier is the heard word, which is how the removal knows its rule. cloud was
  // added first and so is in the last row.
  auto* link = page.list()->arrangedSubviews().back()->viewWithIdentifier("cloud");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->accessibility().label, "Remove cloud");
  window.performAction("removeVocabulary", link);
  // Two rules means that both attempts were refused: the addition would have made three and the
  // removal one.
  EXPECT_EQ(f.editor.rules().size(), 2u);

  f.gateOpen = true;
  window.performAction("removeVocabulary", link);
  EXPECT_EQ(f.editor.rules(), (std::vector<LiteralReplacement>{{"Tavrin", "Tavrin"}}));
  f.preferences.set("textRulesEnabled", false);
  // The preference was changed behind the page's back, so the note follows only after a rebuild.
  page.rebuildVocabulary();
  EXPECT_EQ(page.note()->stringValue(), "Vocabulary is switched off in Text.");
  // The log has counts, never the words.
  const auto log = f.logText();
  // The third pattern has a closing quote, so it matches the word at the end of a quoted value and
  // not every mention of Tavrin.
  for (const char* word : {"cloud", "Claude", "Tavrin\""}) EXPECT_EQ(log.find(word), std::string::npos) << word;
}

TEST(SettingsPages, WordPacksOnlyWithTheOnDeviceModel) {
  for (const bool on : {true, false}) {
    SettingsPagesFixture f;
    // Must happen before window() is first called, because the pages are built from the endpoint
    // found then.
    if (!on) f.endpoint.reset();
    f.window().showSettings();
    std::vector<std::string> packs;
    for (const auto& [id, control] : f.window().registry().switches()) {
      if (id.rfind("pack-", 0) == 0) packs.push_back(id);
    }
    // The comparison includes the order, so the ids are listed in the order in which the registry
    // returns its switches.
    const std::vector<std::string> all = {"pack-ai",   "pack-creative", "pack-dev",
                                          "pack-india", "pack-places",   "pack-work"};
    EXPECT_EQ(packs, on ? all : std::vector<std::string>{}) << on;
    EXPECT_EQ(f.window().registry().switchControl("tidyWords") != nullptr, on);
  }
}

TEST(SettingsPages, CorrectionsListShowsStoredPairsAndTheirActions) {
  SettingsPagesFixture f;
  auto& window = f.window();
  window.showSettings();
  auto& list = f.corrections;
  EXPECT_EQ(list.note()->stringValue(), CorrectionsList::emptyNote);
  EXPECT_TRUE(list.list()->arrangedSubviews().empty());

  struct Step {
    const char* name;
    std::string wrong;
    std::string right;
    int answer;
    std::string note;
    std::size_t rows;
  };
  // All steps work on one list, so the row count carries over: the one stored pair stays while the
  // two refusals after it change only the note. Dots on both sides count as nothing typed, not as
  // two equal texts, and Same and same count as equal because case is ignored.
  const std::vector<Step> steps = {
      {"cancel stores nothing", "dockker", "Docker", platform::ModalResponse::alertSecondButtonReturn,
       CorrectionsList::emptyNote, 0},
      {"a pair", "dockker", "Docker", platform::ModalResponse::alertFirstButtonReturn, CorrectionsList::filledNote, 1},
      {"dots only", "...", "...", platform::ModalResponse::alertFirstButtonReturn,
       "Type both: what Tavrin writes, and what you want instead.", 1},
      {"the same", "Same", "same", platform::ModalResponse::alertFirstButtonReturn, "Those two are the same.", 1},
  };
  for (const auto& step : steps) {
    // Plays the user: it types into the dialog's two fields, what was written first and what is
    // wanted second, then returns the button to press. The reference casts throw if the dialog's
    // fields are ever of another kind.
    platform::Alert::setResponder([&step](const platform::Alert& alert) {
      auto fields = alert.accessoryView->subviews();
      dynamic_cast<platform::TextField&>(*fields[0]).setStringValue(step.wrong);
      dynamic_cast<platform::TextField&>(*fields[1]).setStringValue(step.right);
      return step.answer;
    });
    window.performAction("addCorrectionByHand", window.registry().button("addCorrection"));
    EXPECT_EQ(list.note()->stringValue(), step.note) << step.name;
    EXPECT_EQ(list.list()->arrangedSubviews().size(), step.rows) << step.name;
  }
  // The responder is set through a static call and holds a reference to a step of this test, so it
  // must be removed before it could be called later.
  platform::Alert::setResponder(nullptr);
  EXPECT_EQ(texts(list.list()), (std::vector<std::string>{"dockker", "→", "Docker", "Remove"}));

  auto* link = list.list()->viewWithIdentifier("dockker");
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->accessibility().label, "Remove dockker");
  f.gateOpen = false;  // while a take runs the link does nothing
  window.performAction("removeCorrection", link);
  // A new store on the same path reads the file itself, so this checks what was saved and not only
  // what the page shows.
  EXPECT_EQ(CorrectionStore(f.correctionsFile).list().size(), 1u);
  f.gateOpen = true;
  window.performAction("removeCorrection", link);
  EXPECT_EQ(list.note()->stringValue(), CorrectionsList::emptyNote);
  EXPECT_TRUE(list.list()->arrangedSubviews().empty());

  // In preview runs "Add…" opens nothing.
  SettingsPagesFixture preview;
  preview.options.previewOnly = true;
  preview.window().showSettings();
  // The alert history is static and still holds the dialogs opened above. Without clearing it, the
  // check for an empty history would fail.
  platform::Alert::clearHistory();
  preview.window().performAction("addCorrectionByHand", preview.window().registry().button("addCorrection"));
  EXPECT_TRUE(platform::Alert::history().empty());
}

// A pair typed by hand goes in without the dialog too (the self-test's way):
// true when stored, and every refusal says why in the note, the list unchanged.
TEST(SettingsPages, AddCorrectionStoresAPairOrShowsItsRefusal) {
  SettingsPagesFixture f;
  f.window().showSettings();
  auto& list = f.corrections;
  struct Case {
    std::string wrong;
    std::string right;
    bool stored;
    std::string note;
    std::size_t rows;
  };
  // The cases share one list, so the row count grows to 2 with the accepted pairs and then stays
  // there. Each refusal has its own note: equal apart from case, one side empty, or a side that is
  // too long, here 81 characters.
  const std::vector<Case> cases = {
      {"cloud", "Claude", true, CorrectionsList::filledNote, 1},
      {"docker file", "Dockerfile", true, CorrectionsList::filledNote, 2},
      {"same", "Same", false, "Those two are the same.", 2},
      {"", "x", false, "Type both: what Tavrin writes, and what you want instead.", 2},
      {std::string(81, 'a'), "b", false, "Keep each side under 80 characters.", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(list.addCorrection(c.wrong, c.right), c.stored) << c.wrong;
    EXPECT_EQ(list.note()->stringValue(), c.note) << c.wrong;
    EXPECT_EQ(list.list()->arrangedSubviews().size(), c.rows) << c.wrong;
  }
  std::vector<std::string> wrongs;
  for (const auto& entry : CorrectionStore(f.correctionsFile).list()) wrongs.push_back(entry.wrong);
  // The store lists the newest pair first, so docker file comes before cloud.
  EXPECT_EQ(wrongs, (std::vector<std::string>{"docker file", "cloud"}));

  f.gateOpen = false;  // while a take runs nothing is stored
  EXPECT_FALSE(list.addCorrection("teh", "the"));
  EXPECT_EQ(CorrectionStore(f.correctionsFile).list().size(), 2u);
}

TEST(SettingsPages, ModelPageCardsFollowEditionAndAIState) {
  struct Case {
    const char* name;
    bool lite;
    std::string onDisk;
    std::string unavailable;
    double memory;
    std::vector<std::string> buttons;  // editions with a button
    std::vector<std::string> shown;    // texts the page must show
    bool memoryNote;
  };
  // The memory note depends on the edition as well as the amount. At 12 GB it shows with Pro and
  // not with Lite, at 16 GB Pro has none, and at 7.5 GB Lite has one too.
  const std::vector<Case> cases = {
      {"lite installed, pro to download", true, "", "", 12, {"pro"}, {"In use", "Download · 2.4 GB"}, false},
      {"pro installed, lite on disk", false, "lite", "", 16, {"lite"}, {"Use", "In use"}, false},
      {"pro installed below 16 GB", false, "", "", 12, {"lite"}, {"Download · 54 MB"}, true},
      {"lite unavailable", false, "", "lite", 32, {}, {"Not available on this computer", "Needs a Mac with Apple silicon."},
       false},
      {"lite below 8 GB", true, "", "", 7.5, {"pro"}, {"In use"}, true},
  };
  for (const auto& c : cases) {
    SettingsPagesFixture f;
    f.endpoint.reset();
    f.lite = c.lite;
    f.onDisk = c.onDisk;
    f.unavailableEdition = c.unavailable;
    f.memory = c.memory;
    f.window().showSettings();
    std::vector<std::string> buttons;
    // Only an edition the user can switch to or download has a button. The one in use and an
    // unavailable one show a text instead, so the fourth case expects none.
    for (const auto& [edition, button] : f.model.rowButtons()) buttons.push_back(edition);
    EXPECT_EQ(buttons, c.buttons) << c.name;
    const auto shown = texts(pageStack(f.window(), "Model"));
    for (const auto& text : c.shown) EXPECT_TRUE(contains(shown, text)) << c.name << ": " << text;
    // A view that is not registered comes back as null, so presence in the registry stands for
    // presence on the page.
    EXPECT_EQ(f.window().registry().view(SettingsModelPage::aiMemoryNoteView) != nullptr, c.memoryNote) << c.name;
    EXPECT_EQ(f.window().registry().view(SettingsModelPage::languageListView) != nullptr, c.lite) << c.name;
    for (const auto& [edition, button] : f.model.rowButtons()) {
      // The spoken label names the edition and says Use even where the visible text offers a
      // download.
      EXPECT_EQ(button->accessibility().label, "Use " + SettingsModelPage::editionTitle(edition)) << c.name;
    }
  }
  SettingsPagesFixture f;
  f.endpoint.reset();
  f.window().showSettings();
  EXPECT_EQ(f.aiStatusChecks, 1);
  EXPECT_NE(f.window().registry().button("addAI"), nullptr);
  f.window().performAction("switchModelPressed", f.model.rowButtons().at("lite").get());
  EXPECT_EQ(f.performed.back(), "switch:lite");
  // The bar is already built while the on-device model is off, but stays hidden because aiInfo is
  // empty.
  auto* bar = dynamic_cast<platform::ProgressIndicator*>(f.window().registry().view(SettingsModelPage::aiBarView));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isHidden());

  SettingsPagesFixture on;  // with the on-device model: "Turn off", no bar, no status check
  on.window().showSettings();
  EXPECT_NE(on.window().registry().button("removeAI"), nullptr);
  EXPECT_EQ(on.window().registry().view(SettingsModelPage::aiBarView), nullptr);
  EXPECT_EQ(on.aiStatusChecks, 0);
}

TEST(SettingsPages, LanguageListRowsShowEachLanguagesState) {
  SettingsPagesFixture f;
  f.lite = true;
  // Sizes are shown in whole numbers: 61.2 becomes 61 MB and 58.0 becomes 58 MB. Tamil's size does
  // not appear, since an installed language shows its state instead.
  f.catalog = {{"ta", "Tamil", 53.5}, {"hi", "Hindi", 61.2}, {"ml", "Malayalam", 58.0}};
  // The code xx is not in the catalog and must not produce a row: the list follows the catalog,
  // and the installed codes only mark its entries.
  f.installed = {"ta", "xx"};
  f.window().showSettings();
  auto* list = f.languages.list();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(texts(list), (std::vector<std::string>{"Tamil", "Installed", "Hindi", "Download · 61 MB", "Malayalam",
                                                   "Download · 58 MB"}));
  auto* hindi = dynamic_cast<VantleLink*>(list->viewWithIdentifier("hi"));
  ASSERT_NE(hindi, nullptr);
  EXPECT_TRUE(hindi->isEnabled());
  EXPECT_EQ(hindi->accessibility().label, "Download Hindi");
  f.window().performAction("downloadLiteLanguage", hindi);
  EXPECT_EQ(f.performed.back(), "download:hi");

  f.downloading = "hi";
  f.installed = {"ta"};
  f.languages.rebuildModelLanguages();
  // The rebuild refills the same stack, so the pointer taken before it is still good. The links
  // inside are looked up again, because their rows may have been replaced.
  EXPECT_EQ(texts(list), (std::vector<std::string>{"Tamil", "Installed", "Hindi", "Downloading…", "Malayalam",
                                                   "Download · 58 MB"}));
  EXPECT_FALSE(list->viewWithIdentifier("ml")->isHiddenOrHasHiddenAncestor());
  // While Hindi downloads, Malayalam's link stays visible with its size but cannot be pressed.
  EXPECT_FALSE(dynamic_cast<VantleLink*>(list->viewWithIdentifier("ml"))->isEnabled());
  // Only the first row has no hairline: a separator row has two subviews.
  const auto& rows = list->arrangedSubviews();
  EXPECT_EQ(rows[0]->subviews().size(), 1u);
  EXPECT_EQ(rows[1]->subviews().size(), 2u);

  f.lite = false;  // a leftover list with Pro: emptied
  f.languages.rebuildModelLanguages();
  EXPECT_TRUE(list->arrangedSubviews().empty());
}

TEST(SettingsPages, PagesKeepTheirMarginsAt880And760Points) {
  SettingsPagesFixture f;
  f.lite = true;
  f.catalog = {{"ta", "Tamil", 53.5}, {"hi", "Hindi", 61.2}, {"ml", "Malayalam", 58.0}, {"te", "Telugu", 55.0}};
  f.installed = {"ta"};
  f.userFormats = {"Thank-you note", "Release notes", "Standup update"};
  f.memory = 4;
  // Everything that lengthens a page goes in before showSettings, so the pages are built with it.
  // Long lists give the sweep rows that reach past the window and a last row that has to be
  // scrolled to.
  for (int k = 0; k < 12; ++k) f.editor.add("word" + std::to_string(k), "Word number " + std::to_string(k));
  // Written through separate stores on the file that the corrections list reads when its page is
  // built.
  CorrectionStore(f.correctionsFile).add("dockker", "Docker");
  CorrectionStore(f.correctionsFile).add("cloud", "Claude");
  f.window().showSettings();
  // Names the three pages that this fixture builds through its slots. The sweep itself goes
  // through both window sizes and restores the first.
  sweepPages(f.window(), {"Modes", "Vocabulary", "Model"});
}

}  // namespace
}  // namespace tavrin::testing

namespace tavrin::testing {
namespace {

// The shortcut row's title and explanation never run under the key caps or a
// button, in any phase of the recorder, at the window's width or its
// narrowest: the texts wrap beside the controls when they fit, and sit above
// them otherwise.
TEST(SettingsPages, ShortcutRowTextsNeverRunUnderItsControls) {
  const struct {
    const char* phase;
    ShortcutRowShape shape;
  } phases[] = {
      {"idle", {"Right Super", {"record", "choices"}, {}}},
      {"listening", {ShortcutRowModel::listeningCaps, {"cancel"}, {}}},
      {"captured", {"Shift+Super+D", {"again", "use", "cancel"}, {"Shift+Super+D is ready.", {}}}},
  };
  for (const auto& p : phases) {
    SettingsPagesFixture f;
    // The hook gets its own copy by value, so it does not depend on the loop's variable each time
    // the page asks for the row.
    const ShortcutRowShape shape = p.shape;
    f.options.reads.shortcutRow = [shape] { return shape; };
    f.window().showSettings();
    auto* w = f.window().window();
    const platform::Rect remembered = w->frame();
    // Uses the normal width first and then the narrowest one the window allows. Only the width
    // changes, so a failure comes from wrapping and not from lost height.
    for (const double width : {880.0, w->minSize().width}) {
      SCOPED_TRACE(std::string(p.phase) + " at " + std::to_string(int(width)));
      w->setFrame(platform::Rect(remembered.origin, {width, remembered.size.height}));
      ASSERT_TRUE(f.window().selectPage("Shortcut"));
      // Frames are only up to date after this pass, so it must follow both the resize and the page
      // change.
      w->layoutIfNeeded();
      const auto& registry = f.window().registry();
      auto* controls = registry.view("shortcut.controls");
      ASSERT_NE(controls, nullptr);
      // Controls and labels sit in different parents, so their own frames cannot be compared. Both
      // are converted to the same outer coordinates first.
      const auto controlsFrame = controls->convertRectTo(controls->bounds(), nullptr);
      for (const char* key : {"shortcut.title", "shortcut.explanation"}) {
        auto* label = dynamic_cast<platform::TextField*>(registry.view(key));
        ASSERT_NE(label, nullptr) << key;
        // The text is drawn at its wrap width: the frame holds it, and it is clear of the controls.
        EXPECT_GE(label->frame().width() + 0.5, std::min(label->preferredMaxLayoutWidth(),
                                                         label->intrinsicContentSize().width))
            << key;
        const auto text = label->convertRectTo(label->bounds(), nullptr);
        // One of three positions is enough: the text ends before the controls begin, or lies
        // wholly on one side of them vertically. Half a point is allowed for rounding, so with
        // controls starting at 300 a text ending at 300.4 passes and one ending at 301 needs a
        // vertical gap.
        const bool apart = text.maxX() <= controlsFrame.minX() + 0.5 || text.maxY() <= controlsFrame.minY() + 0.5 ||
                           controlsFrame.maxY() <= text.minY() + 0.5;
        EXPECT_TRUE(apart) << key << " " << platform::describeRect(text) << " controls "
                           << platform::describeRect(controlsFrame);
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::testing
