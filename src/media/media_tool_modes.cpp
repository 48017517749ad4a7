/*
 * Carries out the media command-line modes, writing to the given stream and returning the process
 * exit status. The compile check walks a fixed table of applications, gathers the script bodies
 * for each, wraps them and hands them to the executor's compile call, not its run call. The other
 * two modes need no executor: one dumps the fixture page scripts as JSON and the other prints a
 * fixed line.
 */
#include "media/media_tool_modes.h"

#include <ostream>
#include <string>
#include <vector>

#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"
#include "media/media_tool_fixtures.h"
#include "media/script_executor.h"
#include "platform/json.h"

namespace tavrin {
namespace {

struct ScriptedApplication {
  const char* name;
  const char* bundle;
  MediaAdapterKind kind;
};

constexpr ScriptedApplication kApplications[] = {
    {"Chrome", "com.google.Chrome", MediaAdapterKind::browser},
    {"Brave", "com.brave.Browser", MediaAdapterKind::browser},
    {"VLC", "org.videolan.vlc", MediaAdapterKind::player},
    {"Music", "com.apple.Music", MediaAdapterKind::player},
    {"Spotify", "com.spotify.client", MediaAdapterKind::player},
};

// A browser gives six bodies, three fixed ones and then one per command action; a player gives
// three. With all five applications installed that makes 2 * 6 + 3 * 3 = 21 scripts.
std::vector<std::string> bodiesFor(const ScriptedApplication& application) {
  if (application.kind == MediaAdapterKind::browser) {
    std::vector<std::string> bodies = {MediaScripts::browserSetupScript(), "return id of every tab of every window",
                                       MediaScripts::tabListingScript()};
    for (const auto& command : MediaToolFixtures::tabCommands()) bodies.push_back(command);
    return bodies;
  }
  return {MediaScripts::snapshotBody(application.bundle), MediaScripts::nativePauseScript(application.bundle),
          MediaScripts::nativeResumeScript(application.bundle, "test-item", 10.0)};
}

}  // namespace

int MediaToolModes::scriptCompile(ScriptExecutor& executor, std::ostream& out) {
  int count = 0;
  bool failed = false;
  for (const auto& application : kApplications) {
    // A skipped application is neither counted nor treated as a failure. When none is installed
    // the mode prints five SKIP lines, reports 0 scripts and returns 0.
    if (!executor.installed(application.bundle)) {
      out << "SKIP uninstalled " << application.name << '\n';
      continue;
    }
    // Restarts at 0 for each application, while `count` runs across all of them.
    int number = 0;
    for (const auto& body : bodiesFor(application)) {
      const std::string source = MediaScripts::scriptSource(application.bundle, body);
      ScriptOutcome outcome = executor.compile(source);
      ++count;
      const bool passed = outcome.kind == ScriptOutcome::Kind::succeeded;
      out << (passed ? "PASS " : "FAIL ") << application.name << " script " << number++ << '\n';
      if (passed) continue;
      // A failure is only remembered here; the remaining scripts are still compiled, and the
      // status becomes 1 at the end.
      failed = true;
      // No script object at all leaves an empty error dictionary.
      out << (outcome.kind == ScriptOutcome::Kind::notCreated ? "[:]" : outcome.error.description()) << '\n';
      out << source << '\n';
    }
  }
  out << "AppleScript compile-only: " << count << " scripts; no scripts executed, no microphone opened" << std::endl;
  return failed ? 1 : 0;
}

int MediaToolModes::browserFixtures(std::ostream& out) {
  platform::Json fixtures = platform::Json::object();
  for (const auto& [action, script] : MediaToolFixtures::tabScripts()) fixtures[action] = script;
  out << platform::dumpJson(fixtures, platform::kJsonPlatformDefault) << std::endl;
  return 0;
}

int MediaToolModes::playbackSkipped(std::ostream& out) {
  out << kPlaybackSkipLine << std::endl;
  return 2;
}

}  // namespace tavrin
