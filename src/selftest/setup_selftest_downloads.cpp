// The setup self-test's download section: a running download with its
// progress, pause and resume, a lost connection and its retry, the other
// download options with the direct-download token, a refused download, an
// engine environment that cannot be made, install-problem classes and a
// failed system check. Each scenario has its own fake.
#include <algorithm>
#include <system_error>

#include "selftest/setup_selftest_scenarios.h"
#include "platform/system_words.h"
#include "selftest/check_helpers.h"

namespace tavrin {

namespace fs = std::filesystem;
using H = SetupSelftestHarness;

namespace {

// The line that ends a successful models run; scripts that should finish the download put it last.
const char* modelsOk = R"J({"step": "models", "status": "ok", "pct": 100, "detail": "done | next: config"})J";

// The variable's presence counts, even with an empty value.
bool anyToken(const FakeSetupRunner& fake) {
  return std::any_of(fake.calls.begin(), fake.calls.end(),
                     [](const auto& call) { return call.environment.count("HF_TOKEN") != 0; });
}

bool anyArgument(const FakeSetupRunner& fake, const std::string& argument) {
  return std::any_of(fake.calls.begin(), fake.calls.end(),
                     [&](const auto& call) { return H::has(call.arguments, argument); });
}

// The commands of an install whose download ran twice, once stopped or failed and once to the end.
// "env" appears once, so comparing with this list also proves that the engine was not set up
// again.
const std::vector<std::string> fullRun{"check", "models?", "env", "models", "models", "config", "config", "doctor"};

// `start` runs the system check, the first press leaves the check page for the license page, and
// the second accepts and installs. The fake answers within these calls, so on return the flow has
// finished, failed or reached a held command.
void agreeAndInstall(SetupSelftestTrio& t) {
  t.flow->start();
  t.controller->primary();
  t.controller->primary();
}

void runningDownload(SetupSelftestHarness& h, const std::string& license) {
  // The second progress line adds exact byte counts: 1676.6 of 4890.5 MB is 34.28 percent, shown
  // as "34%" and "1.7 of 4.9 GB".
  h.write("models", {license,
                     R"J({"step": "models.flex", "status": "progress", "pct": 30.7, "detail": "downloading from Hugging Face: 1500.0 / 4890.5 MB, 7.2 MB/s"})J",
                     R"J({"step": "models.flex", "status": "progress", "pct": 34.3, "detail": "downloading model.safetensors: 1676.6 / 4890.5 MB, 7.2 MB/s", "data": {"done_bytes": 1676600000, "total_bytes": 4890500000, "mb_per_s": 7.2}})J",
                     modelsOk});
  SetupSelftestTrio t = h.trio({}, true, true);
  // Keeps the models command open after its progress lines, so the window can be examined in
  // mid-download; the closing ok line has not taken effect yet.
  t.fake->hold = "models";
  auto calls = std::make_shared<int>(0);
  // The first reading is 0 and every later one 10 seconds. Going from 1500.0 to 1676.6 MB in 10
  // seconds is about 17.7 MB/s, which leaves 3213.9 MB or some 182 seconds; rounded up, that
  // agrees with "About 4 min left". The reported 7.2 MB/s would give more than 7 minutes. The
  // counter is shared by pointer, so copies of the lambda keep counting together.
  t.flow->clock = [calls] { return (*calls)++ == 0 ? 0.0 : 10.0; };
  agreeAndInstall(t);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  h.set("download_running_shows_pause_bytes_and_time_left",
        t.fake->holding() && f.running() && f.phase() == SetupPhase::model &&
            f.installStage() == SetupInstallStage::downloading && w.page() == SetupWindowPage::install &&
            v.primaryButton->label() == "Pause" && v.primaryButton->isEnabled() &&
            text(v.installTitle) == "Downloading speech model…" && text(v.percentLabel) == "34%" &&
            text(v.bytesLabel) == "1.7 of 4.9 GB" && text(v.etaLabel) == "About 4 min left" &&
            std::abs(v.progressBar->value() - 34.28) < 0.05 && startsWith(H::sidebar(w)[2], "●") &&
            visible(*v.stageRow));
  h.set("install_card_has_no_tech_words", H::plain(h.installText(w), H::techWords()) &&
                                              v.activityScroll->isHidden() &&
                                              contains(v.detailsButton->label(), "Show details"));
  // The raw output is collected while hidden: opening the details shows speeds that came in
  // before. The second toggle closes them again for the picture.
  w.toggleDetails();
  h.set("show_details_reveals_raw_log", visible(*v.activityScroll) && contains(v.activityView->string(), "MB/s") &&
                                            contains(v.detailsButton->label(), "Hide details"));
  w.toggleDetails();
  h.snapshot(w, "3-install");
  // During a download the primary button is Pause, so this press cancels the held command.
  w.primary();
  // A pause is not a failure: the step goes back to pending without error text or Export button,
  // and the dimmed bar keeps its 34.28. The command list shows that config was not started.
  h.set("pause_keeps_parts",
        !t.fake->holding() && t.fake->cancels == 1 && f.paused() && !f.running() &&
            f.state(SetupPhase::model) == SetupStepState::pending && !f.errorText() &&
            v.primaryButton->label() == "Resume" && v.primaryButton->isEnabled() && v.exportButton->isHidden() &&
            text(v.installTitle) == "Paused" &&
            text(v.bytesLabel) == "Your progress is saved. Press Resume to continue." && v.progressBar->dimmed() &&
            std::abs(v.progressBar->value() - 34.28) < 0.05 &&
            H::commandNames(*t.fake) == std::vector<std::string>{"check", "models?", "env", "models"});
  h.snapshot(w, "3-paused");
  // Has to be cleared before Resume, or the second models run would be held as well.
  t.fake->hold.reset();
  w.primary();
  // This list also contains the "models?" query: index 0 is the query, 1 the paused download and 2
  // the resumed one.
  const auto models = H::byCommand(*t.fake, "models");
  h.set("resume_reruns_models_with_accept_then_config",
        H::commandNames(*t.fake) == fullRun && models.size() >= 3 && H::has(models[2].arguments, "--accept-license") &&
            !anyToken(*t.fake) && !f.paused() && f.phase() == SetupPhase::permissions &&
            f.state(SetupPhase::model) == SetupStepState::done);
}

void lostConnection(SetupSelftestHarness& h, const std::string& license) {
  // The script gives a technical line for the part and then a summary for the whole step. The
  // summary is what `errorText` must contain, while the card shows plain words only.
  h.write("models", {license,
                     R"J({"step": "models.flex", "status": "error", "pct": null, "detail": "mirror and HTTPS source unreachable: timed out"})J",
                     R"J({"step": "models", "status": "error", "pct": null, "detail": "Could not reach the model mirror. Check the connection, then Retry: finished files and .part files are kept."})J"});
  SetupSelftestTrio t = h.trio({}, true, true);
  agreeAndInstall(t);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  // The engine step stays done and config stays pending, so a retry has only the download and what
  // follows it left to do.
  h.set("connection_lost_plain_retry_export",
        f.state(SetupPhase::model) == SetupStepState::failed && f.state(SetupPhase::engine) == SetupStepState::done &&
            f.state(SetupPhase::config) == SetupStepState::pending && w.page() == SetupWindowPage::install &&
            text(v.installTitle) == "Connection lost" &&
            text(v.bytesLabel) == "Your progress is saved. Check your Wi-Fi, then press Retry." &&
            !contains(text(v.bodyLabel), "pause") && v.stageRow->isHidden() && v.progressBar->dimmed() &&
            visible(*v.exportButton) && v.primaryButton->label() == "Retry" && v.primaryButton->isEnabled() &&
            H::plain(h.installText(w), H::techWords()) && f.errorText() &&
            contains(*f.errorText(), "Could not reach the model mirror") && !anyArgument(*t.fake, "config"));
  h.snapshot(w, "3b-connection-lost");
  // Replaces the failing script before Retry is pressed, so the same flow now gets a download that
  // succeeds.
  h.write("models", {license,
                     R"J({"step": "models.flex", "status": "progress", "pct": 50, "detail": "downloading model.safetensors: 2445.2 / 4890.5 MB, 41.2 MB/s"})J",
                     modelsOk});
  w.primary();
  h.set("retry_after_mirror_failure_reruns_download",
        H::commandNames(*t.fake) == fullRun && f.phase() == SetupPhase::permissions && !anyToken(*t.fake));
}

void otherOptions(SetupSelftestHarness& h) {
  SetupSelftestTrio t = h.trio({}, true, true);
  std::vector<std::string> lines;
  // Attached before `start`, so the search for the token further down covers the log lines from
  // the beginning of the run.
  h.recordInto(*t.flow, lines);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  f.start();
  w.primary();
  w.toggleAdvanced();
  h.set("other_download_options_reveal_token_field",
        w.advancedOpen() && visible(*v.advancedGroup) && v.advancedButton->label() == "Hide other download options" &&
            contains(text(v.advancedNote), "original gated model page") && !contains(text(v.advancedNote), "Vuduva") &&
            v.primaryButton->label() == "I agree — install (4.9 GB)");
  h.snapshot(w, "2-agree-other-options");
  // Blanks count as no token: the flow stays on the license page and the command list does not
  // grow.
  v.tokenField->setStringValue("  ");
  w.primary();
  h.set("advanced_empty_token_refused",
        f.phase() == SetupPhase::license && visible(*v.errorLabel) &&
            contains(text(v.errorLabel), "Hugging Face read token") &&
            H::commandNames(*t.fake) == std::vector<std::string>{"check", "models?"});
  v.tokenField->setStringValue(h.token());
  w.primary();
  const auto models = H::byCommand(*t.fake, "models");
  // Index 0 is the earlier "models?" query, so the download is index 1 and two entries are needed
  // before it may be read.
  const bool download = models.size() >= 2;
  h.set("advanced_models_source_vuduva_with_accept",
        download && H::has(models[1].arguments, "--accept-license") && H::has(models[1].arguments, "vuduva") &&
            H::has(models[1].arguments, "--source"));
  // Counts the calls that carry the variable. Exactly one, together with the match on the download
  // call, means that the query, engine, config and doctor commands ran without it.
  const auto withToken = std::count_if(t.fake->calls.begin(), t.fake->calls.end(),
                                       [](const auto& call) { return call.environment.count("HF_TOKEN") != 0; });
  h.set("token_only_in_models_environment",
        download && models[1].environment.count("HF_TOKEN") && models[1].environment.at("HF_TOKEN") == h.token() &&
            withToken == 1);
  const std::string marker = "TEST";
  h.set("token_never_in_any_command_line",
        std::none_of(t.fake->calls.begin(), t.fake->calls.end(), [&](const auto& call) {
          // Joins the program and its arguments into one line, so a token is found wherever it
          // stands in the command.
          std::string line = call.executable;
          for (const auto& argument : call.arguments) line += " " + argument;
          return contains(line, h.token()) || contains(line, marker);
        }));
  const auto& activity = f.activity();
  // Besides the whole token, the prefix "hf_" alone counts as a leak in the log. The log may only
  // say that a token was given, and the check below requires that line to exist.
  const bool logged = std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
    return contains(l, h.token()) || contains(l, "hf_");
  });
  h.set("token_never_logged_or_displayed",
        !logged &&
            std::none_of(activity.begin(), activity.end(), [&](const std::string& l) { return contains(l, h.token()); }) &&
            !contains(v.activityView->string(), h.token()) && !contains(h.installText(w), h.token()) &&
            !contains(text(v.errorLabel), h.token()) &&
            std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
              return startsWith(l, "setup license accepted=true source=vuduva token_given=true");
            }));
  // Both copies have to go, the one in the flow and the text in the field.
  h.set("token_cleared_after_models",
        !f.hasToken() && text(v.tokenField).empty() && f.phase() == SetupPhase::permissions);
}

void refusedDownload(SetupSelftestHarness& h, const std::string& license) {
  h.write("models", {license,
                     R"J({"step": "models.flex", "status": "error", "pct": null, "detail": "HTTP 401: access to vuduva-ai/indic-transcribe-flex on Hugging Face is restricted. Accept the model terms first (token hf_***)"})J",
                     R"J({"step": "models", "status": "error", "pct": null, "detail": "Download refused: accept the model terms on Hugging Face, then retry."})J"});
  SetupSelftestTrio t = h.trio({}, true, true);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  SetupFlow& f = *t.flow;
  f.start();
  w.primary();
  w.toggleAdvanced();
  v.tokenField->setStringValue(h.token());
  w.primary();
  // A refusal gets its own title instead of the one for a lost connection, although both leave the
  // model step failed and offer Retry and Export.
  h.set("advanced_error_shown_plain_with_export",
        f.state(SetupPhase::model) == SetupStepState::failed && f.state(SetupPhase::engine) == SetupStepState::done &&
            text(v.installTitle) == "Download not allowed" && f.errorText() &&
            contains(*f.errorText(), "accept the model terms") && visible(*v.exportButton) &&
            v.primaryButton->label() == "Retry" && !anyArgument(*t.fake, "config"));
  h.set("token_cleared_after_failed_models", !f.hasToken() && text(v.tokenField).empty());
  // Unlike after a lost connection, Retry cannot start the download directly, because the token
  // was dropped with the failure. It goes back to the license page with the options still open and
  // the model step pending.
  w.primary();
  h.set("retry_after_advanced_failure_asks_for_token",
        f.phase() == SetupPhase::license && w.page() == SetupWindowPage::agree &&
            f.state(SetupPhase::model) == SetupStepState::pending && w.advancedOpen() && visible(*v.advancedGroup));
  h.write("models", {license,
                     R"J({"step": "models.flex", "status": "progress", "pct": 50, "detail": "downloading model.safetensors: 2445.2 / 4890.5 MB, 41.2 MB/s"})J",
                     modelsOk});
  // The token has to be typed again; the successful script was put in place just before.
  v.tokenField->setStringValue(h.token());
  w.primary();
  // Index 2 is the second download, after the query and the refused one, and it must carry the
  // token typed last.
  const auto models = H::byCommand(*t.fake, "models");
  h.set("advanced_retry_skips_engine_reinstall",
        H::commandNames(*t.fake) == fullRun && models.size() >= 3 && models[2].environment.count("HF_TOKEN") &&
            models[2].environment.at("HF_TOKEN") == h.token() && !f.hasToken());
}

void failedEnvironment(SetupSelftestHarness& h) {
  h.write("env", {R"J({"step": "env.asr", "status": "error", "pct": null, "detail": "uv pip install failed: No space left on device"})J",
                  R"J({"step": "env", "status": "error", "pct": null, "detail": "envs/asr could not be created. Free disk space and retry."})J"});
  SetupSelftestTrio t = h.trio({}, false, true);
  SetupFlow& f = *t.flow;
  f.start();
  // Calls the flow directly instead of pressing the buttons; the window must still end up on the
  // install page. No token is passed.
  f.install(true, true, std::nullopt);
  const auto& calls = t.fake->calls;
  // The expected text is the summary of step "env", not the technical line of "env.asr". The
  // engine command is the last call, so nothing was started after it failed.
  h.set("env_error_detail_and_no_download",
        f.state(SetupPhase::engine) == SetupStepState::failed &&
            f.errorText() == std::optional<std::string>("envs/asr could not be created. Free disk space and retry.") &&
            !anyArgument(*t.fake, "--accept-license") && !calls.empty() &&
            H::has(calls.back().arguments, "--punctuation") && calls.back().environment.count("HF_TOKEN") == 0);
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  // The expected title goes through `SystemWords::say`, so the comparison follows the wording that
  // gives.
  h.set("env_error_plain_words", w.page() == SetupWindowPage::install &&
                                     text(v.installTitle) == platform::SystemWords::say("Your Mac is out of space") &&
                                     v.primaryButton->label() == "Retry" && H::plain(h.installText(w), H::techWords()));
  // Tests the classification by itself: a failed name lookup is a connection problem, unknown text
  // falls back to "Install stopped", and a refusal must not be taken for a lost connection.
  h.set("install_problem_classes",
        SetupWindowTexts::installProblem("urlopen error [Errno 8] nodename nor servname provided").connection &&
            SetupWindowTexts::installProblem("something odd").title == "Install stopped" &&
            !SetupWindowTexts::installProblem("Download refused: 401").connection);
}

void failedCheck(SetupSelftestHarness& h) {
  // A folder of its own keeps the failing system check away from the scripts the other scenarios
  // use.
  const fs::path disk = h.folder() / "fixtures-disk";
  std::error_code error;
  // The error is not examined here; a script that could not be written shows up through `written`
  // in the check below.
  fs::create_directories(disk, error);
  const bool written = h.write(disk, "check",
      {R"J({"step": "check", "status": "start", "pct": null, "detail": "read-only system check"})J",
       R"J({"step": "check.platform", "status": "ok", "pct": null, "detail": "mac/arm64 26.0"})J",
       R"J({"step": "check.uv", "status": "ok", "pct": null, "detail": "uv 0.12.5"})J",
       R"J({"step": "check.ram", "status": "ok", "pct": null, "detail": "16 GB"})J",
       R"J({"step": "check.disk", "status": "error", "pct": null, "detail": "3.2 GB free, need 7.0 GB"})J",
       R"J({"step": "check", "status": "error", "pct": 100, "detail": "1 problem(s): free disk 3.2 GB < needed 7.0 GB", "data": {"platform": {"supported": true}, "ram": {"gb": 16, "ok": true}, "disk": {"free_gb": 3.2, "need_gb": 7.0, "ok": false}, "problems": ["free disk 3.2 GB < needed 7.0 GB"]}})J"});
  SetupSelftestTrio t = h.trio(disk, false, true);
  t.flow->start();
  SetupWindowController& w = *t.controller;
  const SetupWindowViews& v = w.views();
  const auto& rows = v.checkRows;
  // With 3.2 GB free and 7.0 GB needed, 3.8 GB are missing, which the card rounds to "about 4 GB";
  // the row rounds the two values to 3 and 7. The memory row must stay good beside the failed one.
  h.set("check_problem_red_card_with_plain_fix",
        written && t.flow->state(SetupPhase::check) == SetupStepState::failed && w.page() == SetupWindowPage::check &&
            visible(*v.problemCard) && text(rows[2].mark) == "!" && text(rows[2].title) == "Not enough free space" &&
            text(rows[2].value) == "needs 7 GB · you have 3 GB" && text(rows[1].title) == "Enough memory" &&
            text(rows[1].value) == "16 GB" && text(v.problemTitle) == "Free up about 4 GB, then check again." &&
            contains(text(v.problemTip), "Trash") && v.primaryButton->label() == "Check again" &&
            v.primaryButton->isEnabled() && !v.exportButton->isHidden() &&
            H::plain(text(v.problemTitle) + text(v.problemTip), H::techWords()));
  h.snapshot(w, "1b-check-problem");
}

}  // namespace

// The order matters, because the scripts are written to the shared harness and not to one
// scenario. `otherOptions` writes none and needs a download that succeeds, which `lostConnection`
// leaves behind. `failedEnvironment` leaves a failing "env" script, so scenarios that need a
// working engine have to run before it.
void runSetupDownloadScenarios(SetupSelftestHarness& h) {
  const std::string license = setupSelftestLicenseLine();
  runningDownload(h, license);
  lostConnection(h, license);
  otherOptions(h);
  refusedDownload(h, license);
  failedEnvironment(h);
  failedCheck(h);
}

}  // namespace tavrin
