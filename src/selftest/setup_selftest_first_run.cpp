// The setup self-test's first section: paths and the app-config repair, then
// a complete first run through the window (check, licence, install with one
// confirmed replacement, permissions, ready page).
#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>

#include "controller/activation_refusal.h"
#include "foundation/mac_app_config_heal.h"
#include "platform/keyboard/key_words.h"
#include "platform/json.h"
#include "platform/system_words.h"
#include "selftest/credit_scan.h"
#include "selftest/setup_selftest_scenarios.h"
#include "setup/setup_license.h"
#include "selftest/check_helpers.h"

namespace tavrin {

namespace fs = std::filesystem;
using H = SetupSelftestHarness;

namespace {

// Binary mode keeps the bytes as they are, which the exact comparisons of the repaired
// configuration rely on. A file that cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The app configuration in the exact form the repair writes.
std::string recordText(const std::string& resources) {
  // Only project_root and worker_entry depend on the argument. Comparing two of these texts
  // therefore shows that the repair changed those paths and left the other values, the key order
  // and the spacing alone.
  return "{\n  \"project_root\": \"" + resources + "\",\n  \"python\": \"/p/envs/asr/bin/python\",\n" +
         "  \"worker_entry\": \"" + resources + "/mac/worker_bridge.py\",\n  \"engine_config\": \"/p/engine.json\",\n" +
         "  \"supports_mode\": true,\n  \"supports_legacy_profiles\": false\n}\n";
}

// The chip row's title: one for every processor the check supports.
std::string chipTitleFor(const std::string&) { return platform::SystemWords::say("Apple Mac (M-series chip)"); }

std::vector<std::string> phaseTitles() {
  std::vector<std::string> titles;
  for (SetupPhase p : allSetupPhases) titles.push_back(title(p));
  return titles;
}

}  // namespace

// Builds the licence event as the tool would send it. Its points and its address differ on purpose
// from the manifest written by writeSetupFirstRunFixtures, so a check can tell which of the two
// sources the page is showing.
std::string setupSelftestLicenseLine() {
  platform::Json data = platform::Json::object();
  data["attribution"] = SetupLicense::attribution;
  // The added fragment marks this address as the tool's; without it, it would equal the built-in
  // default and the source could not be told apart.
  data["url"] = std::string(SetupLicense::defaultURL) + "#from-tool";
  data["files"] = platform::Json::array({"Vuduva_AI_Open_Model_License.md", "indic-open-license.md"});
  platform::Json line = platform::Json::object();
  line["step"] = "license";
  line["status"] = "start";
  line["pct"] = nullptr;
  // The points travel as one string, one per line with a leading "- ". The licence page is
  // expected to show them with "•" instead.
  line["detail"] =
      "- Tool point one.\n- Tool point two.\n- Tool point three.\n- Tool point four.\n- Tool point five.\n"
      "- Tool point six.";
  line["data"] = data;
  return platform::dumpJson(line, platform::kJsonCompact);
}

// Checks path resolution in three states (nothing configured, a private config file, an
// environment override), then the repair of a moved app's configuration, and last the terms used
// before a manifest exists. Several steps depend on files written or removed just before them.
void runSetupPathChecks(SetupSelftestHarness& h) {
  // Taken before any private config exists, so this object describes the plain bundle state. It is
  // used again for the flow at the end.
  const DictationPaths a = h.pathsA();
  const std::string res = h.resources();
  const std::string support = h.support();
  h.set("bundle_mode_without_private_config", a.bundleMode() && !a.configURL());
  // Shows how the paths divide: the worker script comes from the app's resources, while the engine
  // configuration, the Python environment and the data live under the support folder.
  h.set("bundle_defaults_derived", a.root() == res && a.worker() == res + "/mac/worker_bridge.py" &&
                                       a.engineConfig() == support + "/engine.json" &&
                                       a.python() == support + "/envs/asr/bin/python" && a.data() == support &&
                                       a.setupData() == support && a.supportsMode() && !a.supportsLegacyProfiles());
  h.set("bundle_uv_and_repo", a.uvBinary() == res + "/uv" && a.setupRepo() == res &&
                                  a.setupAppConfig() == support + "/mac-app.json");
  h.set("engine_not_installed_until_setup", !a.engineInstalled());

  const fs::path legacyDir = a.applicationFolder();
  std::error_code error;
  fs::create_directories(legacyDir, error);
  // Gives only two of the values, so the check below also covers what is filled in for the rest:
  // the worker is looked for directly under the root, and the engine configuration stays empty.
  H::writeText(legacyDir / "config.json", R"J({"project_root": "/private/legacy-root", "python": "/private/legacy-python"})J");
  const DictationPaths b = h.pathsA();
  // With a private config the engine counts as installed, although nothing but this JSON file was
  // written for it. The modes flip as well: legacy profiles on, the newer mode off.
  h.set("legacy_private_config_unchanged",
        !b.bundleMode() && b.root() == "/private/legacy-root" && b.python() == "/private/legacy-python" &&
            b.worker() == "/private/legacy-root/worker.py" && b.engineConfig().empty() && !b.supportsMode() &&
            b.supportsLegacyProfiles() && b.data() == legacyDir &&
            b.engineInstalled());
  // The private config is still in place here, so this proves that the variable wins over the file
  // and not merely over the default.
  const DictationPaths c = h.pathsA({{"VEMO_DICTATION_PYTHON", "/private/env-python"}});
  h.set("environment_override_wins", c.python() == "/private/env-python");
  // Removed so that paths built later resolve to the bundle state again; left in place, it would
  // send the later flows to the legacy paths.
  fs::remove(legacyDir / "config.json", error);

  // Sets up a folder shaped like an installed app. The worker script is left empty, because the
  // repair is expected to need its presence and not its content.
  const fs::path app = h.folder() / "Tavrin.app/Contents/Resources";
  fs::create_directories(app / "mac", error);
  H::writeText(app / "mac/worker_bridge.py", "");
  const fs::path config = h.folder() / "mac-app.json";
  H::writeText(config, recordText("/Applications/VemoVantle.app/Contents/Resources"));
  const auto manager = MacAppConfigHeal::defaultManager();
  // The configuration names an app under another path; the repair must rewrite it to this one,
  // byte for byte as recordText() gives it.
  const bool healed = MacAppConfigHeal::heal(config, app.string(), manager);
  h.set("heal_stale_bundle_path_repointed", healed && readFile(config) == recordText(app.string()));
  // Depends on the repair above: the file now names this app, so a second run has nothing to do
  // and must return false.
  h.set("heal_good_config_untouched", !MacAppConfigHeal::heal(config, app.string(), manager));
  h.set("heal_ignores_non_bundle_run", !MacAppConfigHeal::heal(config, res, manager));
  const platform::Json bare = platform::Json::object({{"project_root", "/x"}});
  // Nothing.app is never created here, so no worker script exists below it. Pointing the
  // configuration at such a folder would break it, so no new text may be produced.
  h.set("heal_needs_worker_in_bundle",
        !MacAppConfigHeal::healedText(bare, (h.folder() / "Nothing.app/Contents/Resources").string(), manager));
  h.set("heal_missing_file_is_noop", !MacAppConfigHeal::heal(h.folder() / "none.json", app.string(), manager));

  const auto& codes = rejectionCodes();
  auto code = codes.find("Finish setting up Tavrin");
  // The lookup uses the exact status sentence as its key, so a change of wording there without the
  // same change in the table fails here. The end() test protects the access to second.
  h.set("setup_first_status_has_reason_code", code != codes.end() && code->second == "engine-not-set-up");
  // Written out in full, because the other checks compare with the constant itself and would
  // follow any accidental change to it.
  h.set("attribution_is_exact_licence_sentence",
        std::string(SetupLicense::attribution) == "Built with Indic-Transcribe Flex from Vuduva AI / AI4Bharat.");

  // Needs to run before writeSetupFirstRunFixtures puts a manifest under the resources folder;
  // after that, the origin would be "manifest" and no longer "built-in".
  auto fakeA = h.fake({}, false);
  SetupFlow flowA(a, fakeA);
  const SetupLicense& terms = flowA.license();
  h.set("license_builtin_without_manifest", terms.origin == "built-in" && terms.url == SetupLicense::defaultURL &&
                                                terms.sizeText() == "2.4 GB" && !terms.summary.empty());
}

// Writes the manifest and the canned output of each command for the full first run. Returns
// nothing on success, or a message naming the first file that could not be written.
std::optional<std::string> writeSetupFirstRunFixtures(SetupSelftestHarness& h) {
  platform::Json manifest = platform::Json::object();
  manifest["attribution"] = SetupLicense::attribution;
  platform::Json points = platform::Json::array();
  // The numbered points let the window check confirm that all six arrive, and in order.
  for (int i = 1; i <= 6; ++i) points.push_back("Manifest point " + std::to_string(i) + ".");
  manifest["license_summary"] = points;
  manifest["license"] = platform::Json::object(
      {{"url", SetupLicense::defaultURL},
       {"files", platform::Json::array({"Vuduva_AI_Open_Model_License.md", "indic-open-license.md"})}});
  // The two sizes add up to 2447343112 bytes, which the terms must show as "2.4 GB".
  manifest["files"] = platform::Json::object(
      {{"model.safetensors", platform::Json::object({{"bytes", 2445343112}, {"sha256", std::string(64, '0')}})},
       {"tokenizer.json", platform::Json::object({{"bytes", 2000000}, {"sha256", std::string(64, '1')}})}});
  if (!H::writeText(fs::path(h.resources()) / "setup/mirror-manifest.json",
                    platform::dumpJson(manifest, platform::kJsonCompact))) {
    return "could not write the mirror manifest";
  }
  const std::string license = setupSelftestLicenseLine();
  // The output holds the cases the later checks look for. The check contains a line that is not
  // JSON, a memory warning and three plan lines. The config command has two files: the first ends
  // in an error because a different engine.json exists, the second succeeds as the forced retry.
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"check",
       {R"J({"step": "check", "status": "start", "pct": null, "detail": "read-only system check"})J",
        "Downloading cpython-3.12 (stderr, not JSON)",
        R"J({"step": "check.platform", "status": "ok", "pct": null, "detail": "mac/arm64 26.0"})J",
        R"J({"step": "check.ram", "status": "progress", "pct": null, "detail": "8 GB", "level": "warn"})J",
        R"J({"step": "check.plan", "status": "ok", "pct": null, "detail": "Python 3.12 (uv-managed): present"})J",
        R"J({"step": "check.plan", "status": "ok", "pct": null, "detail": "envs/asr: install (~0.3 GB download, ~1.4 GB disk)"})J",
        R"J({"step": "check.plan", "status": "ok", "pct": null, "detail": "models/flex: install (~2.45 GB download, ~2.45 GB disk)"})J",
        R"J({"step": "check.disk", "status": "ok", "pct": null, "detail": "48.2 GB free, need 7.0 GB"})J",
        R"J({"step": "check", "status": "ok", "pct": 100, "detail": "done", "data": {"platform": {"supported": true}, "ram": {"gb": 8, "ok": false}, "disk": {"free_gb": 48.2, "need_gb": 7.0, "ok": true}, "data_dir": {"models": {"flex": {"sizes_ok": false}}}, "models": {"flex": {"download_bytes": 2446222822, "mirror_source": "hf-mirror"}}}})J"}},
      {"models-license", {license}},
      {"env",
       {R"J({"step": "env.asr", "status": "start", "pct": null, "detail": "uv venv"})J",
        R"J({"step": "env.asr", "status": "progress", "pct": 40, "detail": "torch"})J",
        R"J({"step": "env.punct", "status": "ok", "pct": null, "detail": "punctuation env not requested", "level": "skip"})J",
        R"J({"step": "env", "status": "ok", "pct": 100, "detail": "done | next: models"})J"}},
      {"models",
       {license,
        R"J({"step": "models.flex", "status": "progress", "pct": 50, "detail": "downloading model.safetensors: 2445.2 / 4890.5 MB, 41.2 MB/s"})J",
        R"J({"step": "models", "status": "ok", "pct": 100, "detail": "done | next: config"})J"}},
      {"config-1",
       {R"J({"step": "config.engine", "status": "start", "pct": null, "detail": "device mps"})J",
        R"J({"step": "config", "status": "error", "pct": null, "detail": "~/.local/share/tavrin/engine.json already exists with different content; not overwritten. Re-run with --force to replace it (a .bak copy is kept)."})J"}},
      {"config-2",
       {R"J({"step": "config.engine", "status": "ok", "pct": null, "detail": "replaced engine.json"})J",
        R"J({"step": "config", "status": "ok", "pct": 100, "detail": "done | next: doctor"})J"}},
      {"doctor",
       {R"J({"step": "doctor.config", "status": "ok", "pct": null, "detail": "engine.json and app config paths exist"})J",
        R"J({"step": "doctor", "status": "ok", "pct": 100, "detail": "done"})J"}},
  };
  for (const auto& [name, lines] : files) {
    if (!h.write(name, lines)) return "could not write the fixture " + name + ".jsonl";
  }
  return std::nullopt;
}

namespace {

// Looks at the window after its first render and before the flow starts, so what it sees comes
// from construction and the local manifest, not from a command.
void checkWindowAsBuilt(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  // Building and rendering must not put the window on screen.
  h.set("window_never_shown_by_construction", !w.window().isVisible());
  const auto bar = H::sidebar(w);
  bool titles = v.stepLabels.size() == 4;
  const std::string expected[] = {platform::SystemWords::say("Check this Mac"), "Agree to licence", "Install", "Permissions"};
  // The loop runs only when there are four labels and stops at the first title that differs.
  for (std::size_t i = 0; i < 4 && titles; ++i) titles = title(allSetupSteps[i]) == expected[i];
  const auto phases = phaseTitles();
  // The first step is current (filled circle) and the others are pending. No phase may be titled
  // "Model access".
  h.set("four_sidebar_steps_start_pending",
        titles && startsWith(bar[0], "●") && startsWith(bar[1], "○") && startsWith(bar[2], "○") &&
            startsWith(bar[3], "○") && v.primaryButton->label() == "Start check" &&
            std::find(phases.begin(), phases.end(), "Model access") == phases.end());
  const SetupLicense& terms = t.flow->license();
  std::vector<std::string> manifestPoints;
  for (int i = 1; i <= 6; ++i) manifestPoints.push_back("Manifest point " + std::to_string(i) + ".");
  // Until the tool sends its own terms, the manifest's copy applies. checkLicensePage later
  // expects the origin to have become "tool".
  h.set("license_manifest_copy_before_tool", terms.origin == "manifest" && terms.summary == manifestPoints &&
                                                 terms.sizeText() == "2.4 GB" && terms.attributionMatches);
}

// Runs right after start(), when the system check and the licence probe have finished and the flow
// waits for the user.
void checkCheckPage(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  // "models?" is the recorded name of the licence probe, as opposed to a real "models" run. The
  // flow is already in its licence phase while the window still shows the check page, so phase and
  // page must not be treated as the same thing. The plan's three entries match the three
  // check.plan lines.
  h.set("check_then_license_probe_only",
        H::commandNames(*t.fake) == std::vector<std::string>{"check", "models?"} &&
            f.state(SetupPhase::check) == SetupStepState::done && f.phase() == SetupPhase::license &&
            f.state(SetupPhase::license) == SetupStepState::running && !f.probing() && f.plan().size() == 3 &&
            !f.modelPresent());
  const auto& rows = v.checkRows;
  const std::string chip = SetupWindowTexts::chipName(h.machine().cpuBrand());
  // Too little memory is a warning, not a stop: the row gets "!", yet no problem card appears and
  // Continue stays enabled. The disk figures are shortened for display, 7.0 to "7 GB" and 48.2 to
  // "48 GB".
  h.set("check_page_three_rows_with_values",
        w.page() == SetupWindowPage::check && text(rows[0].title) == chipTitleFor(chip) &&
            text(rows[0].value) == chip &&
            text(rows[1].title) == "Less memory than recommended" && text(rows[2].title) == "Enough free space" &&
            text(rows[0].mark) == "✓" && text(rows[1].mark) == "!" && text(rows[2].mark) == "✓" &&
            text(rows[1].value) == "8 GB" && text(rows[2].value) == "needs 7 GB · you have 48 GB" &&
            v.problemCard->isHidden() && v.primaryButton->label() == "Continue" &&
            v.primaryButton->isEnabled() && startsWith(H::sidebar(w)[0], "●") &&
            text(v.titleLabel) == platform::SystemWords::say("Check this Mac") && contains(text(v.checkStatus), "may be slow"));
  // The check output does mention uv and Python, so this confirms that such words stay out of the
  // title texts, the status and all the rows.
  bool plainTexts = H::plain(text(v.bodyLabel), H::techWords()) && H::plain(text(v.checkStatus), H::techWords());
  for (const auto& row : rows) {
    plainTexts = plainTexts && H::plain(text(row.title), H::techWords()) && H::plain(text(row.value), H::techWords());
  }
  h.set("check_page_never_shows_uv_or_python", plainTexts && v.detailsGroup->isHidden());
}

// Goes from check to agree, back, and forward again. Comparing the recorded commands after each
// move shows that changing pages starts nothing; the two runs from the beginning remain the only
// ones.
void checkMovingBetweenPages(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  const std::vector<std::string> twoRuns{"check", "models?"};
  w.primary();
  const auto bar = H::sidebar(w);
  // Continuing also marks the check as acknowledged, and only then does the sidebar tick the first
  // step.
  h.set("continue_moves_to_agree_without_running_anything",
        w.page() == SetupWindowPage::agree && w.checkAcknowledged() && H::commandNames(*t.fake) == twoRuns &&
            startsWith(bar[0], "✓") && startsWith(bar[1], "●") && startsWith(bar[2], "○"));
  const bool before = visible(*v.backButton) && v.backButton->isEnabled() && v.backButton->label() == "Back";
  w.back();
  // The check page is where going back ends, so its Back button is hidden.
  const bool afterBack = w.page() == SetupWindowPage::check && v.backButton->isHidden() &&
                         v.primaryButton->label() == "Continue" && H::commandNames(*t.fake) == twoRuns;
  w.primary();
  const bool again = w.page() == SetupWindowPage::agree && visible(*v.backButton) &&
                     H::commandNames(*t.fake) == twoRuns;
  h.set("back_returns_to_check_and_continue_comes_back", before && afterBack && again);
}

// Examines the agree page before consent. It leaves the page as it found it, with the punctuation
// switch off, because checkInstall continues from here.
void checkLicensePage(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  const auto models = H::byCommand(*t.fake, "models");
  // The first "models" call is the probe. It fetches the terms to be shown, so it must not claim
  // that they were accepted, nor carry a source or a token.
  h.set("license_probe_has_no_accept_token_or_source",
        !models.empty() && !H::has(models[0].arguments, "--accept-license") &&
            !H::has(models[0].arguments, "--source") && models[0].environment.count("HF_TOKEN") == 0);
  const std::string licence = w.licenseText();
  const std::string points =
      "• Tool point one.\n• Tool point two.\n• Tool point three.\n• Tool point four.\n• Tool point five.\n"
      "• Tool point six.";
  const SetupLicense& terms = t.flow->license();
  // The tool's points and its marked address prove that its event replaced the manifest's terms.
  // The attribution and the add-on's terms must be present as well, although the tool's points
  // mention neither.
  h.set("license_event_renders",
        terms.origin == "tool" && contains(licence, points) &&
            terms.url == std::string(SetupLicense::defaultURL) + "#from-tool" &&
            v.readLicenseButton->toolTip() == std::optional<std::string>("Read the full model licence") &&
            visible(*v.readLicenseButton) && v.readLicenseButton->label() == "Read full licence" &&
            contains(licence, SetupLicense::attribution) && contains(licence, "Gemma"));
  h.set("license_page_one_agree_button_no_token_field",
        v.primaryButton->label() == "I agree — install (2.4 GB)" && v.primaryButton->isEnabled() &&
            v.advancedGroup->isHidden() && v.advancedButton->label() == "Other download options" &&
            text(v.titleLabel) == "Agree to licence" && v.detailsGroup->isHidden());
  h.set("punctuation_switch_off_by_default",
        v.punctuationSwitch->state() == platform::ControlState::off && visible(*v.punctuationSwitch));
  // Switching on raises the total from 2.4 to 3.7 GB. This run's check fixture has no punctuation
  // entry, so the added size is not read from it.
  v.punctuationSwitch->setState(platform::ControlState::on);
  w.render();
  h.set("punctuation_switch_adds_its_size", v.primaryButton->label() == "I agree — install (3.7 GB)");
  // Must go back to off: the install that follows is expected to pass --no-punctuation, and the
  // button's 2.4 GB belongs to that state.
  v.punctuationSwitch->setState(platform::ControlState::off);
  w.render();
  const auto& activity = t.flow->activity();
  // The activity list notes that terms were received but not their wording.
  h.set("license_activity_omits_terms_text",
        std::none_of(activity.begin(), activity.end(), [](const std::string& l) { return contains(l, "Tool point"); }) &&
            H::has(activity, "● license · licence terms received"));
}

void checkActivityAndLauncher(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  const auto& activity = t.flow->activity();
  // The plain text line in the check output must be left out of the activity, while the memory
  // warning must appear with "!" as its mark.
  h.set("stderr_line_not_an_event",
        std::none_of(activity.begin(), activity.end(), [](const std::string& l) { return contains(l, "cpython"); }) &&
            std::any_of(activity.begin(), activity.end(), [](const std::string& l) { return startsWith(l, "! check.ram"); }));
  bool launcher = false;
  if (!t.fake->calls.empty()) {
    const FakeSetupRunner::Call& first = t.fake->calls.front();
    // These are the leading arguments only; more may follow. The size is compared first because
    // std::equal reads as many elements from the second list as the first one has.
    const std::vector<std::string> expected{"run", "--no-project", "--python", SetupFlow::pythonRequest(), "--",
                                            "python", "-B", "-m", "setup.vemovantle_setup", "check", "--json"};
    const bool startsRight = first.arguments.size() >= expected.size() &&
                             std::equal(expected.begin(), expected.end(), first.arguments.begin());
    // A variable that is not set reads as empty text, so the lookups below need no separate test
    // for it.
    auto env = [&first](const std::string& key) {
      auto it = first.environment.find(key);
      return it == first.environment.end() ? std::string() : it->second;
    };
    // The launcher is the uv binary inside the app's resources, and the same path is passed on in
    // the environment. Turning off bytecode keeps Python from writing .pyc files beside the
    // scripts in the app.
    launcher = first.executable == h.resources() + "/uv" && startsRight &&
               env("VEMOVANTLE_UV") == h.resources() + "/uv" && env("PYTHONDONTWRITEBYTECODE") == "1" &&
               !contains(env("PATH"), "homebrew");
  }
  h.set("launcher_is_bundled_uv_without_bytecode", launcher);
}

// First asks the flow to install without agreement, then agrees through the window's button and
// inspects the commands that followed.
void checkInstall(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupFlow& f = *t.flow;
  // Calls the flow directly, past the window, to show that the flow itself insists on agreement.
  // The count stays at two, so the refusal came before any command started.
  const std::optional<std::string> refused = f.install(false, false, std::nullopt);
  h.set("install_refused_without_agreement",
        refused.has_value() && f.phase() == SetupPhase::license && t.fake->calls.size() == 2);
  t.controller->primary();
  // config appears twice because the first attempt stops at an existing engine.json; the forced
  // second attempt lets the doctor follow.
  h.set("agree_ran_env_models_config_force_doctor",
        H::commandNames(*t.fake) ==
            std::vector<std::string>{"check", "models?", "env", "models", "config", "config", "doctor"});
  const auto models = H::byCommand(*t.fake, "models");
  // Index 1 is the real install, since index 0 is the probe. Acceptance is therefore passed on
  // only after the user has agreed.
  h.set("agree_sets_accept_license_on_models",
        models.size() >= 2 && H::has(models[1].arguments, "--accept-license") &&
            !H::has(models[1].arguments, "--source") && f.licenseAccepted() &&
            f.state(SetupPhase::license) == SetupStepState::done);
  const bool noToken = std::none_of(t.fake->calls.begin(), t.fake->calls.end(),
                                    [](const auto& call) { return call.environment.count("HF_TOKEN") != 0; });
  // The log line records the source and that no token was given, so the choice can be traced
  // without a token in the log.
  h.set("no_token_in_any_environment_by_default",
        noToken && !f.useVuduva() &&
            std::any_of(h.logLines().begin(), h.logLines().end(), [](const std::string& l) {
              return startsWith(l, "setup license accepted=true source=mirror token_given=false");
            }));
  const auto configs = H::byCommand(*t.fake, "config");
  // The order matters: ask once, and use --force only after the answer. A first call with --force
  // would replace the user's file without asking.
  h.set("replace_confirmed_once_then_force", h.confirmations() == 1 && configs.size() == 2 &&
                                                 !H::has(configs[0].arguments, "--force") &&
                                                 H::has(configs[1].arguments, "--force"));
  bool configArgs = !configs.empty();
  for (const auto& call : configs) {
    // Tested on both calls, because the forced retry must repeat the same options and not just add
    // its own.
    configArgs = configArgs && H::has(call.arguments, "--no-punctuation") &&
                 H::has(call.arguments, h.support() + "/mac-app.json") && !H::has(call.arguments, "--punctuation");
  }
  const auto envs = H::byCommand(*t.fake, "env");
  h.set("config_uses_data_dir_app_config_and_punctuation_off",
        configArgs && models.size() >= 2 && !H::has(models[1].arguments, "--punctuation") && !envs.empty() &&
            !H::has(envs[0].arguments, "--punctuation"));
}

// Takes the same window from the permissions page to the ready page. The permission state is
// changed through the harness, and each change needs a render() to be seen.
void checkPermissionsAndReady(SetupSelftestHarness& h, SetupSelftestTrio& t) {
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  const auto bar = H::sidebar(w);
  h.set("engine_ready_once_then_permissions",
        h.engineReadyCount() == 1 && f.phase() == SetupPhase::permissions && w.page() == SetupWindowPage::permissions &&
            f.state(SetupPhase::config) == SetupStepState::done && v.primaryButton->label() == "Continue" &&
            startsWith(bar[2], "✓") && startsWith(bar[3], "●") && text(v.titleLabel) == "Permissions");
  h.set("permissions_continue_needs_both", !v.primaryButton->isEnabled() && visible(*v.microphoneButton) &&
                                               v.microphoneAllowed->isHidden() && visible(*v.accessibilityButton));
  // Calls the handler directly, so the disabled button is not what stops it: the action itself has
  // to refuse while a permission is missing.
  w.primary();
  h.set("permissions_not_skipped_while_missing", f.phase() == SetupPhase::permissions);
  // The first value is the microphone, the second accessibility. With one of the two granted, its
  // button gives way to the "allowed" mark, but Continue stays off.
  h.permissionAnswer() = {true, false};
  w.render();
  h.set("permissions_microphone_allowed_shows_allowed", visible(*v.microphoneAllowed) && v.microphoneButton->isHidden() &&
                                                            visible(*v.accessibilityButton) &&
                                                            !v.primaryButton->isEnabled());
  h.snapshot(w, "4-permissions");
  h.permissionAnswer() = {true, true};
  w.render();
  h.set("permissions_both_allowed_enable_continue", v.primaryButton->isEnabled() && v.accessibilityButton->isHidden());
  const auto& activity = f.activity();
  // The download speed is kept in the activity list, and the meter must have taken a total from
  // the progress line.
  h.set("progress_tracked_with_speed_in_details_only",
        f.meter().total() > 0 &&
            std::any_of(activity.begin(), activity.end(),
                        [](const std::string& l) { return contains(l, "models.flex · downloading") && contains(l, "MB/s"); }) &&
            H::has(activity, "● license · agreed"));

  w.primary();
  bool allDone = true;
  for (const std::string& step : H::sidebar(w)) allDone = allDone && startsWith(step, "✓");
  std::vector<std::string> captions;
  for (const auto& caption : v.readyCaptions) captions.push_back(text(caption));
  bool caps = true;
  // The expected key names go through the same conversion as the window's, so the comparison also
  // holds where keys are named differently.
  for (const auto& cap : v.keyCaps) caps = caps && cap->text() == platform::KeyWords::fromMacNotation("⌘ command");
  // Being done changes the whole layout: the sidebar and the close button disappear and the ready
  // view takes over. The practice field can be edited even though acceptsPractice() is still
  // false.
  h.set("ready_screen_after_permissions",
        f.phase() == SetupPhase::done && w.page() == SetupWindowPage::ready && allDone && v.sidebar->isHidden() &&
            visible(*v.readyView) && v.primaryButton->label() == "Done" && v.closeButton->isHidden() &&
            captions == std::vector<std::string>{platform::KeyWords::fromMacNotation("1. Tap Right ⌘"), "2. Speak", "3. Tap again"} && caps &&
            v.tryField->isEditable() && !w.acceptsPractice());
  h.scan(w);
  // Collects the texts while the ready page is showing. The attribution belongs to the licence
  // page, and neither it nor its opening words may turn up here.
  const auto readyTexts = CreditScan::strings(*w.window().contentView(), false, {});
  h.set("done_page_shows_no_attribution",
        std::none_of(readyTexts.begin(), readyTexts.end(), [](const std::string& s) {
          return contains(s, SetupLicense::attribution) || contains(s, "Built with");
        }));
  // Mixes Tamil and Latin script, so the field has to return multi-byte text unchanged.
  const std::string tamil = "வணக்கம், இது என் முதல் dictation.";
  w.insertPractice(tamil);
  h.set("try_it_here_takes_text", text(v.tryField) == tamil);
  h.snapshot(w, "5-ready");
  // The snapshot above was taken with the sample in the field; afterwards the field is left empty.
  v.tryField->setStringValue("");
}

}  // namespace

// Builds one flow and one window and leads them through the whole first run. The sections share
// that state and each starts where the one before it stopped, so they cannot be reordered freely.
void runSetupFirstRun(SetupSelftestHarness& h) {
  SetupSelftestTrio t;
  t.fake = h.fake({}, true);
  // The flow is created before the controller, which is built on a reference to it.
  t.flow = std::make_unique<SetupFlow>(h.pathsA(), t.fake);
  t.controller = std::make_unique<SetupWindowController>(*t.flow, SetupWindowController::Hooks{}, h.machine());
  h.countCallbacks(*t.flow);
  // The callback keeps a plain pointer, which stays valid because t owns both the flow and the
  // controller until this function returns. Through it, each change in the flow redraws the
  // window.
  SetupWindowController* controller = t.controller.get();
  t.flow->changed = [controller] { controller->render(); };
  // Asks the harness at the time of the call instead of storing an answer, so that
  // checkPermissionsAndReady can change the permissions between renders.
  t.controller->setPermissionState([&h] { return h.permissionAnswer(); });
  t.controller->render();

  checkWindowAsBuilt(h, t);
  t.flow->start();
  checkCheckPage(h, t);
  h.snapshot(*t.controller, "1-check");
  checkMovingBetweenPages(h, t);
  // If the page checks ended elsewhere, this presses on to the agree page, so that one failure
  // there does not make the licence checks fail with it.
  if (t.controller->page() != SetupWindowPage::agree) t.controller->primary();
  checkLicensePage(h, t);
  h.snapshot(*t.controller, "2-agree");
  checkActivityAndLauncher(h, t);
  // Comes after the checks that count on two recorded calls, and leaves the flow in the
  // permissions phase that the last section expects.
  checkInstall(h, t);
  checkPermissionsAndReady(h, t);
}

}  // namespace tavrin
