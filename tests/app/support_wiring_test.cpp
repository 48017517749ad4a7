// The support subsystem as the composition root wires it: the launch starts the
// support clock and records this machine's facts, the export action builds a
// bundle from the controller's own texts, and the prompt reads the
// controller's quiet clock.
#include <gtest/gtest.h>

#include <tuple>

#include "app/app_assembly.h"
#include "support/support_links.h"
#include "platform/keyboard/virtual_keyboard.h"
#include "platform/desktop/workspace.h"
#include "platform/stand_in_machine.h"
#include "platform/ui/alert.h"
#include "setup_window/setup_window_controller.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"
#include "support/zip_archive_reader.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// Assembles the whole application in a scratch home on a manual clock and checks what reaches the
// support parts from the controller, the preferences and the engine document. Tests act through
// the controller's services and actions, or on the assembled parts directly, and then read
// preferences, alerts, opened addresses, the log or the exported archive. Time stands still unless
// a test says otherwise: the prompt tests take one wall time from the clock and pass later times
// as arguments. The alert script and history, the workspace and the desktop are shared by the
// process, so they are reset around each test.
class SupportWiringTest : public ::testing::Test {
 protected:
  // The loop runs on the manual clock and stands in as the main loop before the controller and the
  // assembly are made. The controller gets bare pointers to the log and the clock, so both must
  // outlive it.
  SupportWiringTest() : loop(&clock), loopOverride(loop), keyboard(clock) {
    testing::resetDesktop();
    Dictation::Options options;
    options.arguments = std::vector<std::string>{"tavrin"};
    options.paths = DictationPaths({}, home.path().string(), std::nullopt, std::nullopt);
    log = std::make_unique<DiagnosticsLog>(home.path() / "logs");
    options.log = log.get();
    options.clock = &clock;
    options.preferences = platform::Preferences("com.test.tavrin", home.path() / "prefs");
    options.machine = machine().facts();
    controller = std::make_unique<Dictation>(std::move(options));
    // The export writes to this folder instead of a real desktop, and it exists before the
    // application is assembled.
    fs::create_directories(home.path() / "Desktop");
    AssemblyOptions assemblyOptions;
    assemblyOptions.desktopFolder = home.path() / "Desktop";
    assembly = assembleApplication(*controller, keyboard, assemblyOptions);
  }
  // This body runs before the members are destroyed, so the desktop is reset while the controller
  // and the assembly still exist.
  ~SupportWiringTest() override { testing::resetDesktop(); }

  // The tests depend on these values. In the launch fields the kernel release 6.1.0-18-amd64 is
  // cut to 6.1.0 and followed by the system name in brackets; the 8 GB come back as ram_gb=8 there
  // and as a byte count in the exported bundle.
  static platform::StandInMachine machine() {
    platform::StandInMachine machine;
    machine.processor = "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz";
    machine.memoryGB = 8;
    machine.kernelRelease = "6.1.0-18-amd64";
    machine.system = "Debian GNU/Linux 12 (bookworm)";
    machine.model = "ThinkPad X1 Carbon";
    return machine;
  }

  // The flush comes first so that lines still waiting to be written are in the file when it is
  // read.
  std::string logText() {
    log->flushSync();
    return testing::readFile(home.path() / "logs" / "vemovantle.log");
  }

  // The order matters: members are destroyed from the last to the first, so the assembly goes
  // before the controller it was built on, and both go before the log, keyboard, loop and clock
  // they use. The scratch home goes last.
  testing::TempDir home;
  platform::ManualClock clock;
  platform::RunLoop loop;
  platform::MainRunLoopOverride loopOverride;
  platform::Keyboard keyboard;
  std::unique_ptr<DiagnosticsLog> log;
  std::unique_ptr<Dictation> controller;
  std::unique_ptr<AppAssembly> assembly;
};

TEST_F(SupportWiringTest, LaunchStartsTheSupportClockAndRecordsTheMachine) {
  controller->services.support.startSupportClock();
  const double now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  EXPECT_EQ(controller->preferences.storedNumber("supportFirstRun"), now);
  // 604,800 seconds are seven days. Exact equality holds because the manual clock has not moved
  // since the support clock started.
  EXPECT_EQ(controller->preferences.storedNumber("supportNextAsk"), now + 604'800);

  auto fields = controller->launchFields();
  // A missing key gives the text "missing", so a lost field shows up as a failed comparison on a
  // readable value.
  auto value = [&](const std::string& key) {
    for (const auto& [k, v] : fields) {
      if (k == key) return v;
    }
    return DiagnosticValue::s("missing");
  };
  // The machine the run was given, not the one the test runs on.
  EXPECT_EQ(value("macos").tokenValue(), "6.1.0 (Debian GNU/Linux 12 (bookworm))");
  EXPECT_EQ(value("chip").tokenValue(), "Intel(R) Core(TM) i7-1185G7 @ 3.00GHz");
  EXPECT_EQ(value("model").tokenValue(), "ThinkPad X1 Carbon");
  EXPECT_EQ(value("ram_gb").intValue(), 8);
}

TEST_F(SupportWiringTest, ExportActionBuildsTheBundleOnTheDesktop) {
  // Two private values are planted here: the settings text below must replace the device
  // identifier with a general label and leave out the transcript.
  controller->preferences.set("microphoneUID", "AA-BB-CC");
  controller->preferences.set("lastTranscriptBackup", "WORDS SAID");
  // The answer is set before the action because the export ends by showing an alert.
  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
  controller->perform("exportDiagnostics");
  EXPECT_TRUE(controller->services.support.exportingDiagnostics());
  // Waits for at most 500 rounds of 10 ms, about five seconds of real time, since the manual clock
  // does not advance. Each round drains the loop so that work posted to it can run.
  for (int i = 0; i < 500 && controller->services.support.exportingDiagnostics(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    loop.drain();
  }
  ASSERT_FALSE(controller->services.support.exportingDiagnostics());
  ASSERT_FALSE(platform::Alert::history().empty());
  EXPECT_EQ(platform::Alert::history().back().messageText, "Diagnostics exported");
  std::vector<fs::path> zips;
  // Every entry is counted, not just archives, so a leftover working file or folder would fail the
  // size check as well.
  for (const auto& entry : fs::directory_iterator(home.path() / "Desktop")) zips.push_back(entry.path());
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_TRUE(zips[0].filename().string().starts_with("Tavrin-diagnostics-"));
  EXPECT_NE(logText().find("diagnostics export ok=true"), std::string::npos);
  // Its memory lines describe the run's machine; the host's own tools are not asked about another one.
  ASSERT_TRUE(ZipArchiveReader::unpack(zips[0], home.path() / "unpacked"));
  std::string memory;
  // The search is recursive, so the test does not depend on the folder layout inside the archive.
  // If system.txt is absent, the text stays empty and the checks below fail.
  for (const auto& entry : fs::recursive_directory_iterator(home.path() / "unpacked")) {
    if (entry.path().filename() == "system.txt") memory = testing::readFile(entry.path());
  }
  // 8 GB is 8 × 1024 × 1024 × 1024 = 8,589,934,592 bytes.
  EXPECT_NE(memory.find("\nhw.memsize: 8589934592\n"), std::string::npos) << memory;
  EXPECT_NE(memory.find("\n# vm_stat\nunavailable\n"), std::string::npos) << memory;

  std::string settings = SupportWiring::settingsText(*controller);
  EXPECT_NE(settings.find("microphone: <custom device>"), std::string::npos);
  EXPECT_EQ(settings.find("WORDS SAID"), std::string::npos);
  auto system = SupportWiring::systemLines(*controller);
  EXPECT_EQ(system.front(), "Tavrin system facts (no audio, no transcripts, no personal data)");
  EXPECT_EQ(system.back(), "model_ready: false");
}

// The effective settings are what the application uses, not the stored values or fixed guesses.
TEST_F(SupportWiringTest, SettingsTextReportsTheEffectiveValuesTheAppUses) {
  // Finds a line by its start. The newline in front keeps the key from matching in mid-line, which
  // also means the text's very first line is never found. In "a\nindicatorSize: compact\nb" the
  // newline is at 1 and the next one at 24, so 24 - 1 - 1 = 22 characters are taken from position
  // 2. On a last line without a newline, substr stops at the end of the text.
  auto line = [](const std::string& text, const std::string& start) {
    const auto at = text.find("\n" + start);
    return at == std::string::npos ? std::string("missing") : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
  };
  std::string settings = SupportWiring::settingsText(*controller);
  EXPECT_EQ(line(settings, "indicatorSize: "), "indicatorSize: compact") << "nothing stored: the app's default";
  // The expected limit is asked of the capture object itself, so this holds whatever limit applies
  // and fails if the text reports a number of its own.
  EXPECT_EQ(line(settings, "captureLimitSeconds: "),
            "captureLimitSeconds: " + std::to_string(assembly->capture().captureLimit()));
  const std::string supported = assembly->session().supportsLongDictation() ? "true" : "false";
  EXPECT_NE(line(settings, "recordingLimit: ").find("(long supported: " + supported + ")"), std::string::npos);
  // The settings text is built again after the change, which shows that it reads the preference at
  // each call.
  controller->preferences.set("indicatorSize", "expanded");
  EXPECT_EQ(line(SupportWiring::settingsText(*controller), "indicatorSize: "), "indicatorSize: expanded");
}

// The facts the controller does not hold come from their providers, never fixed values.
TEST_F(SupportWiringTest, SystemLinesReadTheEnginesPressureAndReadiness) {
  // With a worker present, model_loaded is true in every row, even where model_ready is false: the
  // two lines come from different sources.
  controller->services.engine.workerExists = [] { return true; };
  struct Case {
    SupportFacts facts;
    std::string pressure;
    std::string ready;
  };
  // The first row sets no providers and shows the fallback, normal pressure and not ready. The
  // others give the pressure provider first and the readiness provider second.
  const Case cases[] = {
      {{}, "memory_pressure_app: normal", "model_ready: false"},
      {{[] { return std::string("critical"); }, [] { return false; }}, "memory_pressure_app: critical",
       "model_ready: false"},
      {{[] { return std::string("warning"); }, [] { return true; }}, "memory_pressure_app: warning",
       "model_ready: true"},
  };
  for (const auto& c : cases) {
    const auto lines = SupportWiring::systemLines(*controller, c.facts);
    // The size is unsigned, so with fewer than three lines the index size() - 3 would wrap round
    // to a huge number.
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[lines.size() - 3], c.pressure);
    EXPECT_EQ(lines[lines.size() - 2], "model_loaded: true");
    EXPECT_EQ(lines.back(), c.ready);
  }
}

// Other windows open the licences panel through the controller's action.
TEST_F(SupportWiringTest, TheLicencesActionShowsThePanel) {
  platform::Alert::clearHistory();
  // The second button of the licences alert leads on to the third-party notices, which is why one
  // action leaves two alerts in the history.
  platform::Alert::scriptResponse(platform::ModalResponse::alertSecondButtonReturn);
  controller->perform("showAboutLicenses");
  const auto& shown = platform::Alert::history();
  ASSERT_EQ(shown.size(), 2U);
  EXPECT_EQ(shown[0].messageText, "Tavrin · Licences and credits");
  EXPECT_TRUE(shown[0].hadAccessoryView);
  EXPECT_EQ(shown[1].messageText, "Tavrin · Third-party notices");
  const std::string text = logText();
  // The two spaces are the log's padding: "settings" has eight letters, is filled to nine columns,
  // and one more space separates it from the event.
  EXPECT_NE(text.find("settings  open-licences"), std::string::npos);
  EXPECT_NE(text.find("settings  open-third-party"), std::string::npos);
}

// The credits' first line names the edition the engine document says is in use.
TEST_F(SupportWiringTest, TheCreditsNameTheEditionInUse) {
  const fs::path document = controller->paths.engineConfig();
  ASSERT_FALSE(document.empty());
  // The document's folder need not exist in a fresh home, and the file cannot be written without
  // it.
  fs::create_directories(document.parent_path());
  for (const auto& [backend, edition, other] :
       {std::tuple{"roveri-duzi", "Tavrin Lite", "Tavrin Pro"}, {"whisper", "Tavrin Pro", "Tavrin Lite"}}) {
    // The document is rewritten under the same assembly, so the second round passes only if the
    // credits read the edition anew each time. Both names are checked, since a line naming both
    // editions would be wrong too.
    testing::writeFile(document, std::string(R"({"backend": ")") + backend + "\"}");
    const std::string text = assembly->support().licences().licencesText();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_NE(first.find(edition), std::string::npos) << backend << ": " << first;
    EXPECT_EQ(first.find(other), std::string::npos) << backend << ": " << first;
  }
}

TEST_F(SupportWiringTest, PromptWaitsForTheControllersQuietClock) {
  auto& prompter = assembly->support().prompter();
  const double now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  // Eight days are 691,200 seconds against a first wait of 604,800, so the prompt is already a day
  // overdue and only the idle check can hold it back.
  prompter.start(now - 8 * 86'400);
  prompter.setPresenter([] {});
  controller->setRecording(true);
  EXPECT_FALSE(prompter.maybeShow(now));  // recording: not idle
  controller->setRecording(false);        // stamps the quiet clock now
  // The quiet clock was stamped at now, so 60 seconds of quiet are too few and 90 are enough.
  EXPECT_FALSE(prompter.maybeShow(now + 60));
  EXPECT_TRUE(prompter.maybeShow(now + 90));
}

// The feedback mail names the short version and the build number of the bundle, nothing else.
TEST_F(SupportWiringTest, FeedbackMailNamesTheShortVersionAndBuildNumber) {
  // Addresses opened earlier in the process are dropped, so the single entry below is the feedback
  // mail.
  platform::Workspace::shared().reset();
  assembly->support().links().openFeedback();
  const auto opened = platform::Workspace::shared().openedURLs();
  ASSERT_EQ(opened.size(), 1U);
  const auto orDev = [](std::string value) { return value.empty() ? std::string("dev") : value; };
  // The comparison is made on the encoded form, as it stands in the address. The comma after the
  // build number belongs to the expected text, so anything added to the number would break the
  // match.
  const std::string expected =
      "body=" + SupportLinks::percentEncode("App version: " + orDev(controller->bundleInfoText("CFBundleShortVersionString")) +
                                            ", build: " + orDev(controller->bundleInfoText("CFBundleVersion")) + ",");
  EXPECT_NE(opened[0].find(expected), std::string::npos) << opened[0];
  EXPECT_EQ(opened[0].find(Dictation::buildMarker()), std::string::npos) << opened[0];
}

// A visible setup window or an alert being answered keeps the application from idle.
TEST_F(SupportWiringTest, PromptWaitsWhileTheSetupWindowOrAnAlertIsShown) {
  auto& prompter = assembly->support().prompter();
  const double now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  // Idle at the start, so each later refusal is due to the window or the alert alone.
  ASSERT_TRUE(prompter.isIdle(now));

  // ensureWindow creates the window without showing it; idleness depends on visibility, not on the
  // window's existence.
  auto* setup = dynamic_cast<SetupWindowController*>(&assembly->setup().ensureWindow());
  ASSERT_NE(setup, nullptr);
  EXPECT_TRUE(prompter.isIdle(now)) << "built but not shown";
  setup->window().orderFront();
  ASSERT_TRUE(controller->services.setup.windowVisible());
  EXPECT_FALSE(prompter.isIdle(now)) << "the setup window is on screen";
  setup->window().orderOut();
  EXPECT_TRUE(prompter.isIdle(now));

  // An optional tells a responder that never ran from one that ran and found the application not
  // idle.
  std::optional<bool> idleDuringAlert;
  // Idleness has to be asked from inside the responder, because runModal returns only after the
  // alert has been answered.
  platform::Alert::setResponder([&](const platform::Alert&) {
    idleDuringAlert = prompter.isIdle(now);
    return platform::ModalResponse::alertFirstButtonReturn;
  });
  platform::Alert alert;
  alert.messageText = "Anything";
  alert.runModal();
  // The responder refers to local variables of this test and is shared by the process, so it must
  // not outlive them.
  platform::Alert::setResponder(nullptr);
  ASSERT_TRUE(idleDuringAlert.has_value());
  EXPECT_FALSE(*idleDuringAlert);
  EXPECT_TRUE(prompter.isIdle(now));
}

// A due prompt waits while a test take runs and while a download or an
// edition switch runs; it shows once both are over.
TEST_F(SupportWiringTest, PromptWaitsForATestRunAndADownload) {
  auto& prompter = assembly->support().prompter();
  const double now = std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count();
  // Overdue by a day, and every call below passes the same time, so only the flags and the session
  // change the answer.
  prompter.start(now - 8 * 86'400);
  int shown = 0;
  prompter.setPresenter([&shown] { ++shown; });
  // Checks that the assembly filled in this function before it is called, as calling an empty
  // std::function throws.
  ASSERT_TRUE(controller->services.models.downloadRunning);
  EXPECT_FALSE(controller->services.models.downloadRunning());

  controller->checks.testing = true;
  EXPECT_FALSE(prompter.maybeShow(now));
  controller->checks.testing = false;

  bool downloading = true;
  // The wired function is kept and put back at the end, because its replacement refers to a local
  // variable that is gone when the fixture is torn down.
  auto wired = controller->services.models.downloadRunning;
  controller->services.models.downloadRunning = [&downloading] { return downloading; };
  EXPECT_FALSE(prompter.maybeShow(now));
  downloading = false;
  EXPECT_EQ(shown, 0);
  // The two refusals did not use up the session's one showing: the same call succeeds as soon as
  // nothing is running.
  EXPECT_TRUE(prompter.maybeShow(now));
  EXPECT_EQ(shown, 1);

  // Once per session; a new session may show it again.
  EXPECT_FALSE(prompter.maybeShow(now));
  prompter.startNewSession();
  EXPECT_TRUE(prompter.maybeShow(now));
  controller->services.models.downloadRunning = wired;
}

}  // namespace
}  // namespace tavrin
