// The setup self-test's edition section: the download meter on its own, the
// quick health check, the editions the system check offers, and then the
// punctuation add-on: on the Lite licence page, through edition switches, in
// the Settings line, as its own flow, and Pro chosen on an 8 GB Mac.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "models/punctuation_rules.h"
#include "platform/json.h"
#include "platform/system_words.h"
#include "selftest/setup_selftest_scenarios.h"
#include "setup/setup_license.h"
#include "selftest/check_helpers.h"

namespace tavrin {

namespace fs = std::filesystem;
using H = SetupSelftestHarness;

namespace {

// Builds the licence event for the Lite fixtures. It carries the liteAttribution constant itself,
// so the flow's expected attribution and the licence text on the agree page can be compared with
// the same value.
std::string liteLicenseLine() {
  platform::Json data = platform::Json::object();
  data["attribution"] = SetupLicense::liteAttribution;
  data["url"] = SetupLicense::liteURL;
  data["files"] = platform::Json::array({"LICENSE", "NOTICE"});
  platform::Json line = platform::Json::object();
  line["step"] = "license";
  line["status"] = "start";
  line["pct"] = nullptr;
  line["detail"] = "- Apache point.";
  line["data"] = data;
  return platform::dumpJson(line, platform::kJsonCompact);
}

// The arguments of a command's last recorded call; empty when it never ran.
std::vector<std::string> last(const FakeSetupRunner& fake, const std::string& command) {
  // Calls come back in the order they were recorded, so back() is the newest. This matters for
  // "models", which runs first as a licence probe and again as the real install: the checks below
  // want the install's arguments.
  const auto calls = H::byCommand(fake, command);
  return calls.empty() ? std::vector<std::string>{} : calls.back().arguments;
}

// Tests SetupDownloadMeter without a flow or a window, in three parts: reading the tool's progress
// text, averaging the speed over recent samples, and wording the time left.
void meterChecks(SetupSelftestHarness& h) {
  const auto parsed = SetupDownloadMeter::parse("downloading from Hugging Face: 1676.6 / 4890.5 MB, 7.2 MB/s");
  // Units are decimal: 1676.6 MB must become 1676600000 bytes and 7.2 MB/s must become 7.2e6 bytes
  // per second. Progress text without amounts, such as the hashing line, must give no result at
  // all rather than zeros.
  h.set("meter_parses_tool_detail", parsed && parsed->done == 1676600000 && parsed->total == 4890500000 &&
                                        parsed->speed == 7.2e6 && !SetupDownloadMeter::parse("hashing model.safetensors"));
  SetupDownloadMeter meter;
  // The arguments are bytes done, bytes total, the speed the tool reported and the time in
  // seconds. The reported 50 MB/s is far from the real pace of 1 MB per second, which shows
  // whether the meter works from the byte counts or repeats the tool's figure.
  meter.add(0, 1000000000, 50000000.0, 0);
  for (int i = 1; i <= 30; ++i) meter.add(static_cast<std::int64_t>(i) * 1000000, 1000000000, 50000000.0, i);
  // The last sample jumps from 30 MB to 131 MB in one second and has no reported speed. Over the
  // last ten seconds that gives (131 - 21) MB / 10 s = 11 MB/s.
  meter.add(131000000, 1000000000, std::nullopt, 31);
  const auto speed = meter.speed();
  // The tolerance is tight enough to pin the window length: an eleven-second window would give
  // about 10.1 MB/s and a nine-second one about 12.1, and both fall outside 0.6 MB/s. 131 MB of
  // 1000 MB reads as "0.1 of 1.0 GB" after rounding.
  h.set("meter_speed_averages_last_ten_seconds",
        speed && std::abs(*speed - 11000000) <= 600000 &&
            meter.bytesText() == "0.1 of 1.0 GB");
  // Covers one value for each wording: under a minute, minutes (330 s is 5.5 min, shown as 6),
  // hours (7200 / 3600 = 2), and an unknown time, which must give empty text so that no estimate
  // appears.
  h.set("meter_time_left_plain", SetupDownloadMeter::remainingText(30.0) == "Less than a minute left" &&
                                     SetupDownloadMeter::remainingText(330.0) == "About 6 min left" &&
                                     SetupDownloadMeter::remainingText(7200.0) == "About 2 hours left" &&
                                     SetupDownloadMeter::remainingText(std::nullopt).empty());
}

// Runs the flow's health check against the fake runner and expects one outcome: the callback
// reports no problem, and the first recorded command is the doctor with its --quick option.
void healthCheck(SetupSelftestHarness& h) {
  auto fake = h.fake({}, true);
  SetupFlow flow(h.pathsA(), fake);
  // The outer optional tells whether the callback ran; the inner one is the problem it reported.
  // With a single optional, "never called" and "called without a problem" would look the same.
  std::optional<std::optional<std::string>> answer;
  flow.healthCheck([&answer](std::optional<std::string> problem) { answer = problem; });
  // The answer is read straight after the call, so the callback has to run before healthCheck
  // returns. The emptiness tests come first because front() on an empty list is undefined.
  h.set("health_check_runs_quick_doctor", answer.has_value() && !answer->has_value() && !fake->calls.empty() &&
                                              H::has(fake->calls.front().arguments, "doctor") &&
                                              H::has(fake->calls.front().arguments, "--quick"));
}

// Walks the Lite edition from the system check to a finished install on a machine whose check
// reports 4 GB, where Pro is unavailable. The trio is handed back through t, because
// runSetupPunctuationScenarios later reads the licence text and labels of this same window.
void editions(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  const fs::path folder = setupEditionFixtures(h, "fixtures-lite", 4, false);
  // The assignment comes before the references below are taken; references into the previous trio
  // would no longer point at the objects under test.
  t = h.trio(folder, false, false);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  f.start();
  std::vector<std::string> ids;
  for (const SetupEdition& edition : f.editionChoices()) ids.push_back(edition.id);
  // The order counts as well as the content: Lite comes before Pro, as in the check event. The
  // expected attribution must already follow the edition, before any licence page is opened.
  h.set("editions_read_from_check", ids == std::vector<std::string>{"lite", "pro"} && f.edition() == "lite" &&
                                        f.isLite() && f.license().expectedAttribution == SetupLicense::liteAttribution);
  const SetupEditionCard& lite = v.editionCards.at("lite");
  const SetupEditionCard& pro = v.editionCards.at("pro");
  // Once editions are known, their cards take the place of the plain check rows. The unavailable
  // Pro card shows the reason with "8 GB" and no download size, while Lite's 0.1 GB is worded as
  // "about 100 MB". The filled circle marks the chosen card.
  h.set("edition_cards_replace_check_rows",
        visible(*v.editionGroup) && v.checkCard->isHidden() && startsWith(text(v.checkStatus), platform::SystemWords::say("✓  This Mac is ready")) &&
            visible(*lite.badge) && pro.badge->isHidden() && contains(text(pro.detail), "8 GB") &&
            text(pro.size).empty() && startsWith(text(lite.title), "◉") && text(lite.size) == "about 100 MB download");
  // A refused choice has to do two things: return false, and leave the current edition as it was.
  const bool chosen = f.chooseEdition("pro");
  h.set("unavailable_edition_cannot_be_picked", !chosen && f.edition() == "lite");
  h.snapshot(w, "1c-check-lite");
  w.primary();
  // This changes the window's own memory figure, not the 4 GB in the check event. The new figure
  // shows up on the page through the render() that follows.
  w.setMemoryGB(16);
  w.render();
  // The agree page and its button both say 54 MB, although the edition card said about 100 MB, so
  // the two figures are pinned separately. The other download options are hidden for Lite.
  h.set("lite_agree_page", w.page() == SetupWindowPage::agree && visible(*v.punctCard) && v.advancedButton->isHidden() &&
                               contains(w.licenseText(), SetupLicense::liteAttribution) &&
                               startsWith(text(v.bodyLabel), "Tavrin Lite") &&
                               contains(text(v.agreePoints[2].text), "about 54 MB.") &&
                               v.primaryButton->label() == "I agree — install (54 MB)");
  h.snapshot(w, "2b-agree-lite");
  // On the agree page the primary button means consent and starts the install. The loop below
  // reads the recorded commands at once, so the whole run has to finish inside this call.
  w.primary();
  bool every = true;
  for (const char* command : {"env", "models", "config", "doctor"}) {
    // An empty list, which last() gives for a command that never ran, is tested by editionIs as
    // well, so the edition is looked for in each of the four commands and not just in the first.
    const auto arguments = last(*t.fake, command);
    every = every && H::editionIs(arguments) && !H::has(arguments, "--punctuation") && !H::has(arguments, "vuduva");
  }
  // The check is what reports the editions, so it runs before one is known, and none of its calls
  // may carry --edition.
  const auto checks = H::byCommand(*t.fake, "check");
  // Leaving punctuation out is expressed in two ways: the commands simply lack --punctuation, but
  // config must also say --no-punctuation outright.
  h.set("lite_edition_reaches_every_command",
        every && H::has(last(*t.fake, "config"), "--no-punctuation") &&
            std::none_of(checks.begin(), checks.end(), [](const auto& call) { return H::has(call.arguments, "--edition"); }));
}

}  // namespace

// Writes one fixture file per setup command into a folder of its own, so that scenarios with
// different machines don't overwrite each other. Returns the folder, or an empty path when the
// folder or one of the files could not be written.
fs::path setupEditionFixtures(SetupSelftestHarness& h, const std::string& name, int ram, bool proAvailable) {
  const fs::path folder = h.folder() / name;
  std::error_code error;
  // The error_code overload reports failure without throwing, and a folder that already exists is
  // not an error.
  fs::create_directories(folder, error);
  if (error) return {};
  // The refusal text has "4 GB" written into it and does not follow the ram argument, so
  // proAvailable = false fits only a call with ram = 4. The other callers pass 8 or 16 together
  // with true.
  const std::string proEntry =
      proAvailable
          ? R"J({"id": "pro", "summary": "Most accurate. Six languages, optional punctuation.", "available": true, "best_fit": false, "reason": "", "download_gb": 2.8})J"
          : R"J({"id": "pro", "summary": "Most accurate.", "available": false, "best_fit": false, "reason": "Needs at least 8 GB of memory. This computer has 4 GB.", "download_gb": 2.8})J";
  // Only the memory figure and the Pro entry vary; Lite is the recommended and current edition in
  // each variant. The 1.4 GB punctuation size here is what the agree page later quotes. The first
  // piece is a std::string because two string literals cannot be joined with +.
  const std::string check =
      std::string(R"J({"step": "check", "status": "ok", "pct": 100, "detail": "done", "data": {"platform": {"supported": true}, "ram": {"gb": )J") +
      std::to_string(ram) +
      R"J(, "ok": true}, "disk": {"free_gb": 40, "need_gb": 1, "ok": true}, "edition": "lite", "editions": {"recommended": "lite", "why": "Lite is the one that fits.", "editions": [{"id": "lite", "summary": "Smaller and faster. Tamil and English.", "available": true, "best_fit": true, "reason": "", "download_gb": 0.1, "punctuation_download_gb": 1.4}, )J" +
      proEntry +
      R"J(], "punctuation": {"download_gb": 1.4, "disk_gb": 1.6, "memory_gb": 1.0, "caution": null}}, "data_dir": {"models": {"flex": {"sizes_ok": false}, "lite": {"sizes_ok": false}}}}})J";
  const std::string license = liteLicenseLine();
  // The licence line appears twice: alone in the probe's file, and at the start of the models
  // file, where an ok event follows. The steps from env to doctor end in ok, so an install can run
  // through to the end.
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"check", {R"J({"step": "check", "status": "start", "pct": null, "detail": "read-only system check"})J", check}},
      {"models-license", {license}},
      {"env", {R"J({"step": "env", "status": "ok", "pct": 100, "detail": "done | next: models"})J"}},
      {"models", {license, R"J({"step": "models", "status": "ok", "pct": 100, "detail": "done | next: config"})J"}},
      {"config", {R"J({"step": "config", "status": "ok", "pct": 100, "detail": "done | next: doctor"})J"}},
      {"doctor", {R"J({"step": "doctor", "status": "ok", "pct": 100, "detail": "done"})J"}},
  };
  for (const auto& [file, lines] : files) {
    // Stops at the first file that fails, so a half-written folder is never returned as usable.
    if (!h.write(folder, file, lines)) return {};
  }
  return folder;
}

// Runs the first half of the section. Of the three, editions() is the one that fills liteTrio,
// which runSetupPunctuationScenarios needs afterwards.
void runSetupEditionScenarios(SetupSelftestHarness& h, SetupSelftestTrio& liteTrio) {
  meterChecks(h);
  healthCheck(h);
  editions(h, liteTrio);
}

namespace {

// Follows the punctuation switch on the Lite agree page: off at first, its size and memory texts,
// the caution on a small Mac, its effect on the button's total, and finally an install with it on.
void litePunctuation(SetupSelftestHarness& h) {
  SetupSelftestTrio t = h.trio(setupEditionFixtures(h, "fixtures-lite-on", 4, false), false, false);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  // Set before the flow starts, so the page opens without the memory caution even though the check
  // event says 4 GB.
  w.setMemoryGB(16);
  f.start();
  w.primary();
  // The 1.4 comes from the punctuation block of the check fixture, not from a built-in figure.
  h.set("lite_punctuation_switch_off_by_default", w.page() == SetupWindowPage::agree &&
                                                      v.punctuationSwitch->state() == platform::ControlState::off &&
                                                      visible(*v.punctuationSwitch) && f.punctuationGB() == 1.4);
  h.set("lite_punctuation_line_has_size_and_memory",
        visible(*v.punctSizeLabel) &&
            text(v.punctSizeLabel) ==
                "Adds about 1.4 GB to download and about 1 GB of memory while it runs. Not recommended on 4 GB machines." &&
            text(v.punctDetail) == "Adds commas and full stops for you." && v.punctCautionLabel->isHidden());
  w.setMemoryGB(4);
  w.render();
  // On 4 GB the advice moves: "Not recommended" leaves the size line and appears in the caution
  // instead, so the page says it once. The caution informs but does not block, which is why the
  // switch and the button must both stay enabled.
  h.set("small_mac_gets_the_caution_not_a_block",
        visible(*v.punctCautionLabel) &&
            text(v.punctCautionLabel) ==
                "Punctuation needs about 1 GB of extra memory while it runs. Not recommended with 4 GB of memory." &&
            !contains(text(v.punctSizeLabel), "Not recommended") && v.punctuationSwitch->isEnabled() &&
            v.primaryButton->isEnabled());
  h.snapshot(w, "2c-agree-lite-punctuation-small-mac");
  w.setMemoryGB(16);
  w.render();
  // Setting the state from code is followed by an explicit render(), which brings the button's
  // label up to date with the switch.
  v.punctuationSwitch->setState(platform::ControlState::on);
  w.render();
  // 54 MB plus 1.4 GB is 1.454 GB, which the button shows as 1.5 GB.
  h.set("lite_punctuation_switch_adds_its_size",
        w.page() == SetupWindowPage::agree && v.primaryButton->label() == "I agree — install (1.5 GB)");
  v.punctuationSwitch->setState(platform::ControlState::off);
  w.render();
  h.set("lite_punctuation_default_button_unchanged", v.primaryButton->label() == "I agree — install (54 MB)");
  // Switched on again after the check of the default label, because the install started below must
  // carry the add-on.
  v.punctuationSwitch->setState(platform::ControlState::on);
  w.render();
  w.primary();
  bool reaches = true;
  for (const char* command : {"env", "models", "config"}) {
    const auto arguments = last(*t.fake, command);
    // Both flags are tested, since a command that received --punctuation and --no-punctuation
    // together would contradict itself.
    reaches = reaches && H::has(arguments, "--punctuation") && !H::has(arguments, "--no-punctuation") &&
              H::editionIs(arguments);
  }
  for (const char* command : {"check", "env", "models", "config"}) reaches = reaches && !H::has(last(*t.fake, command), "vuduva");
  const bool noToken = std::none_of(t.fake->calls.begin(), t.fake->calls.end(),
                                    [](const auto& call) { return call.environment.count("HF_TOKEN") != 0; });
  h.set("lite_punctuation_on_reaches_env_models_config", reaches && noToken && f.punctuation());
}

// The arguments of the calls that one switch added, plus whether punctuation was on in the flow
// afterwards. A list stays empty when its command did not run during that switch.
struct SwitchResult {
  std::vector<std::string> env, models, config;
  bool kept = false;
};

// Runs one edition switch on a new flow. The runner is shared by all the switches in
// editionSwitches, so its record keeps growing; counting the calls beforehand is what separates
// this switch's calls from earlier ones.
SwitchResult switchArguments(SetupSelftestHarness& h, const std::shared_ptr<FakeSetupRunner>& fake,
                             const std::string& edition, bool wasOn) {
  const std::size_t envs = H::byCommand(*fake, "env").size();
  const std::size_t models = H::byCommand(*fake, "models").size();
  const std::size_t configs = H::byCommand(*fake, "config").size();
  SetupFlow flow(h.pathsA(), fake);
  // Agrees to any replacement, so that the question cannot hold up the run.
  flow.confirmReplace = [](const std::string&) { return true; };
  flow.beginSwitch(edition, wasOn);
  auto grew = [&](const std::string& command, std::size_t before) {
    const auto calls = H::byCommand(*fake, command);
    // Without the count comparison, a step that was skipped this time would return the arguments
    // of an earlier switch and could pass by mistake.
    return calls.size() > before ? calls.back().arguments : std::vector<std::string>{};
  };
  // The values are matched to the fields of SwitchResult by position, so this order must follow
  // the struct.
  return {grew("env", envs), grew("models", models), grew("config", configs), flow.punctuation()};
}

// Tries switches to both editions in three situations: punctuation was on but its folders are
// gone, it was on and they exist, and it was off although they exist. Punctuation may stay on only
// in the second.
void editionSwitches(SetupSelftestHarness& h) {
  auto fake = h.fake(setupEditionFixtures(h, "fixtures-sw", 16, true), false);
  const fs::path models = fs::path(h.support()) / "models/cadence";
  const fs::path envs = fs::path(h.support()) / "envs/punct";
  std::error_code ignored;
  // Clears anything left in the two add-on folders, so the first pair of switches really starts
  // without them. Removing a folder that does not exist is not an error.
  fs::remove_all(models, ignored);
  fs::remove_all(envs, ignored);
  const SwitchResult liteMissing = switchArguments(h, fake, "lite", true);
  const SwitchResult proMissing = switchArguments(h, fake, "pro", true);
  bool never = true;
  for (const SwitchResult* r : {&liteMissing, &proMissing}) {
    // Requiring --no-punctuation also proves that config ran, because an empty list would fail
    // here. For env and models the absence of the flag is enough.
    never = never && !r->kept && !H::has(r->env, "--punctuation") && !H::has(r->models, "--punctuation") &&
            H::has(r->config, "--no-punctuation");
  }
  h.set("switch_never_turns_punctuation_on_without_the_add_on", never);
  // The checks below expect the bare folders to count as the add-on being on disk; no files are
  // put inside.
  fs::create_directories(models, ignored);
  fs::create_directories(envs, ignored);
  const SwitchResult liteOn = switchArguments(h, fake, "lite", true);
  const SwitchResult proOn = switchArguments(h, fake, "pro", true);
  // The folders still exist here, so these two show that presence on disk alone does not turn
  // punctuation on.
  const SwitchResult liteOff = switchArguments(h, fake, "lite", false);
  const SwitchResult proOff = switchArguments(h, fake, "pro", false);
  bool keeps = true;
  for (const SwitchResult* r : {&liteOn, &proOn}) {
    keeps = keeps && r->kept && H::has(r->env, "--punctuation") && H::has(r->models, "--punctuation") &&
            H::has(r->config, "--punctuation") && !H::has(r->config, "--no-punctuation");
  }
  h.set("switch_keeps_punctuation_when_on_and_on_disk_both_ways", keeps);
  bool off = true;
  for (const SwitchResult* r : {&liteOff, &proOff}) {
    off = off && !r->kept && !H::has(r->env, "--punctuation") && !H::has(r->models, "--punctuation") &&
          H::has(r->config, "--no-punctuation");
  }
  h.set("switch_leaves_punctuation_off_when_it_was_off", off);
  // Removes the folders again, because addOn() runs later on the same support folder and should
  // not find an add-on there.
  fs::remove_all(models, ignored);
  fs::remove_all(envs, ignored);
}

// Tests the two plain rules behind the Settings line, with no flow or window: when the switch
// needs a download, and which text stands under it.
void settingsLine(SetupSelftestHarness& h) {
  // Turning on needs the add-on only while its files are missing or unnamed in the engine configuration.
  struct Row {
    bool turningOn, onDisk, inConfig, needs;
  };
  // Turning off never needs setup. Turning on does unless both facts hold: files on disk but not
  // in the configuration, or the reverse, still count as missing.
  const Row rows[] = {{false, false, false, false},
                      {true, false, false, true},
                      {true, true, false, true},
                      {true, false, true, true},
                      {true, true, true, false}};
  const bool table = std::all_of(std::begin(rows), std::end(rows), [](const Row& r) {
    return PunctuationRules::punctuationNeedsSetup(r.turningOn, r.onDisk, r.inConfig) == r.needs;
  });
  h.set("settings_toggle_downloads_only_when_missing", table);
  // The 1.3 passed in is the figure quoted in the text. With the add-on present and 16 GB there is
  // nothing to say, so the line is empty.
  h.set("settings_line_size_only_while_missing",
        PunctuationRules::punctuationSettingsLine(false, 16, 1.3) ==
                "Adds about 1.3 GB to download and about 1 GB of memory while it runs. Not recommended on 4 GB machines." &&
            PunctuationRules::punctuationSettingsLine(true, 16, 1.3).empty());
  // On 4 GB the caution stays even when nothing has to be downloaded. While the add-on is missing,
  // both texts are joined and the caution replaces "Not recommended on 4 GB machines".
  h.set("settings_line_caution_on_small_macs",
        PunctuationRules::punctuationSettingsLine(true, 4, 1.3) ==
                "Punctuation needs about 1 GB of extra memory while it runs. Not recommended with 4 GB of memory." &&
            startsWith(PunctuationRules::punctuationSettingsLine(false, 4, 1.3),
                       "Adds about 1.3 GB to download and about 1 GB of memory while it runs. Punctuation needs"));
}

// Adds punctuation to an installed edition through its own flow, without a window. It must run
// env, models and config with the flag, and skip the system check.
void addOn(SetupSelftestHarness& h) {
  auto fake = h.fake(setupEditionFixtures(h, "fixtures-addon", 16, true), false);
  SetupFlow flow(h.pathsA(), fake);
  // Counted rather than noted as a yes or no, so that a second engineReady call in the same flow
  // would fail the check.
  int ready = 0;
  flow.engineReady = [&ready] { ++ready; };
  flow.confirmReplace = [](const std::string&) { return true; };
  flow.beginAddOn("lite");
  bool each = true;
  for (const char* command : {"env", "models", "config"}) {
    const auto arguments = last(*fake, command);
    each = each && H::has(arguments, "--punctuation") && H::editionIs(arguments);
  }
  const bool plainRun = std::none_of(fake->calls.begin(), fake->calls.end(), [](const auto& call) {
    return H::has(call.arguments, "check") || H::has(call.arguments, "vuduva");
  });
  h.set("add_on_flow_runs_three_steps_with_punctuation", each && ready == 1 && flow.punctuation() && plainRun);
}

// Uses 8 GB, the lowest amount named in Pro's refusal text, so the limit itself must count as
// enough. The choice follows start() because the editions come from the check's answer.
void proOnEightGB(SetupSelftestHarness& h) {
  SetupSelftestTrio t = h.trio(setupEditionFixtures(h, "fixtures-both", 8, true), false, false);
  t.flow->start();
  const bool chosen = t.flow->chooseEdition("pro");
  const SetupWindowViews& v = t.controller->views();
  // Choosing Pro must change everything that depends on the edition: the expected attribution, the
  // mark on both cards, and the arguments the flow builds. arguments() is asked for the env
  // command directly, so no install has to run.
  h.set("eight_gb_mac_can_switch_to_pro",
        chosen && t.flow->edition() == "pro" &&
            t.flow->license().expectedAttribution != SetupLicense::liteAttribution &&
            startsWith(text(v.editionCards.at("pro").title), "◉") &&
            startsWith(text(v.editionCards.at("lite").title), "○") &&
            H::has(t.flow->arguments("env", false), "pro"));
  h.snapshot(*t.controller, "1d-check-8gb-pro");
}

}  // namespace

// Runs the second half of the section. It takes the window that runSetupEditionScenarios left in
// liteTrio, already past its install, and otherwise builds its own flows.
void runSetupPunctuationScenarios(SetupSelftestHarness& h, SetupSelftestTrio& liteTrio) {
  litePunctuation(h);
  if (liteTrio.controller) {
    const SetupWindowViews& v = liteTrio.controller->views();
    const std::string licence = liteTrio.controller->licenseText();
    // The add-on's terms must be in the licence text even though this install left punctuation
    // off. The next check is the counterpart: model names belong there, not in the switch's
    // tooltip or size line.
    h.set("lite_licence_text_keeps_the_add_on_terms",
          contains(licence, "Gemma") && contains(licence, SetupLicense::liteAttribution));
    // A missing tooltip is read as empty text, which names nothing and so passes.
    const std::string tip = v.punctuationSwitch->toolTip().value_or("");
    h.set("agree_page_names_no_third_party_model", !contains(tip, "Cadence") && !contains(tip, "Gemma") &&
                                                       !contains(text(v.punctSizeLabel), "Cadence"));
  } else {
    // Without a window both checks are recorded as failed under their usual names, so they cannot
    // silently drop out of the results.
    h.set("lite_licence_text_keeps_the_add_on_terms", false);
    h.set("agree_page_names_no_third_party_model", false);
  }
  editionSwitches(h);
  settingsLine(h);
  addOn(h);
  proOnEightGB(h);
}

}  // namespace tavrin
