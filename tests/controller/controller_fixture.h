// A controller on a private home folder: its own preferences domain, log
// folder, manual clock and main run loop, and the desktop stand-ins reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controller/dictation.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/login_item.h"
#include "platform/desktop/permissions.h"
#include "platform/desktop/workspace.h"
#include "platform/stand_in_machine.h"
#include "platform/ui/alert.h"
#include "platform/ui/application.h"
#include "platform/ui/status_item.h"
#include "support/desktop_reset.h"
#include "support/temp_dir.h"

namespace tavrin::testing {

class ControllerTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the run loop override is already in place when
  // the desktop is reset.
  ControllerTest() : loopOverride_(loop_) { resetDesktop(); }
  ~ControllerTest() override {
    // Controllers go first, while the log, clock and run loop they were given still exist and
    // before the desktop is reset under them.
    controllers_.clear();
    resetDesktop();
  }

  static void resetDesktop() { testing::resetDesktop(); }

  // Created on first use and then shared, so the controllers and logLines() work on the same log.
  DiagnosticsLog& log() {
    if (!log_) log_ = std::make_unique<DiagnosticsLog>(home_.path() / "logs");
    return *log_;
  }

  // Each call opens the same domain in the same folder, so controllers of one test share their
  // stored preferences location.
  platform::Preferences store() { return platform::Preferences("com.test.tavrin", home_.path() / "prefs"); }

  DictationPaths paths(DictationPaths::Environment environment = {}) {
    return DictationPaths(std::move(environment), home_.path().string(), std::nullopt, std::nullopt);
  }

  // The reference stays good until the fixture is destroyed: the vector holds pointers, so adding
  // another controller moves those and not the controllers. Status file, machine and session are
  // read at this call, so a test sets them beforehand.
  Dictation& make(std::vector<std::string> arguments = {"tavrin"}, std::optional<DictationPaths> chosen = {}) {
    Dictation::Options options;
    options.arguments = std::move(arguments);
    options.paths = chosen ? std::move(chosen) : paths();
    options.log = &log();
    options.clock = &clock_;
    options.preferences = store();
    options.bundleInfo = platform::Json{{"CFBundleIdentifier", "com.test.tavrin"},
                                        {"CFBundleShortVersionString", "1.2"},
                                        {"CFBundleVersion", "7"}};
    options.statusFile = statusFile_;
    options.machine = machine_.facts();
    options.displaySession = displaySession_;
    controllers_.push_back(std::make_unique<Dictation>(std::move(options)));
    return *controllers_.back();
  }

  // Lines written so far.
  std::vector<std::string> logLines() {
    // Flushed before reading, so that lines still waiting to be written aren't missed.
    log().flushSync();
    std::vector<std::string> lines;
    std::istringstream in(readFile(log().directory() / DiagnosticsLog::fileName));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // Reads the log afresh at each call and keeps the lines in written order.
  std::vector<std::string> linesWith(const std::string& piece) {
    std::vector<std::string> found;
    for (const auto& line : logLines()) {
      if (line.find(piece) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  TempDir home_;
  platform::ManualClock clock_;
  // Takes the clock's address, and the override below takes this loop, so the three must stay in
  // this order.
  platform::RunLoop loop_{&clock_};
  platform::MainRunLoopOverride loopOverride_;
  std::unique_ptr<DiagnosticsLog> log_;
  std::optional<std::filesystem::path> statusFile_;  // for controllers made from now on
  platform::StandInMachine machine_;                  // the machine of controllers made from now on
  DisplaySession displaySession_ = DisplaySession::x11;  // the session of controllers made from now on
  std::vector<std::unique_ptr<Dictation>> controllers_;
};

}  // namespace tavrin::testing
