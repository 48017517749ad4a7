// Fixtures shared by the media suites: a scripted browser, and a native player
// simulated in memory behind the helper seam (the real child logic runs
// in-process over a scripted executor that plays the player's part).
#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "media/mac_media_adapter.h"
#include "media/native_helper_runner.h"
#include "media/native_media_helper.h"
#include "media/native_media_request.h"
#include "platform/clock.h"
#include "selftest/scripted_script_executor.h"

namespace tavrin::testing {

// Builds the same three items, in the same order, that the player state expressions return.
inline ScriptOutcome playerState(bool playing, const std::string& id, double time) {
  return ScriptOutcome::success(AppleEventDescriptor::list(
      {AppleEventDescriptor::boolean(playing), AppleEventDescriptor::text(id), AppleEventDescriptor::real(time)}));
}

// The player the helper child would talk to, and the runner standing for the child.
class FakePlayer final : public NativeHelperRunner {
 public:
  static constexpr const char* kBundle = "com.apple.Music";

  // The responder captures `this`, so the player must not be copied or moved after construction.
  FakePlayer() {
    executor.setApplication(kBundle, {});
    executor.setRunResponder([this](const std::string& source) { return answer(source); });
  }

  NativeHelperOutcome run(const std::vector<std::string>& arguments) override {
    calls.push_back(arguments);
    // Kept before the helper runs, because answer() reads it while the resume script is executing.
    // A refused request leaves it empty, and then nothing can resume.
    request = NativeMediaRequest::validate(arguments);
    std::ostringstream out;
    NativeHelperOutcome outcome;
    // The child counts as finished even when the helper reports a failure; that shows only in
    // `status`.
    outcome.kind = NativeHelperOutcome::Kind::finished;
    outcome.status = NativeMediaHelper(executor).run(arguments, out);
    outcome.result = out.str();
    return outcome;
  }

  // The adapter gets plain pointers to this object and its executor, so the player must outlive
  // it. Only kBundle is registered, so a test using another bundle has to register it first.
  std::shared_ptr<MacMediaAdapter> adapter(const std::string& bundle = kBundle) {
    MediaAdapterServices services;
    services.executor = &executor;
    services.helper = this;
    services.noteFailure = [](const std::string&, const std::string&) {};
    return std::make_shared<MacMediaAdapter>("Music", bundle, MediaAdapterKind::player, std::move(services));
  }

  void setPID(std::int32_t pid) { executor.application(kBundle).pid = pid; }

  ScriptedScriptExecutor executor;
  bool playing = true;
  std::string id = "track-1";
  double time = 30.5;
  // Counts resume scripts received, including those that leave the player paused.
  int resumeCommands = 0;
  std::vector<std::vector<std::string>> calls;
  std::optional<NativeMediaRequest> request;

 private:
  ScriptOutcome answer(const std::string& source) {
    // Scripts are told apart by text found in just one kind: the resume script stores its state in
    // `s`, the pause script tests item 1 directly, and anything else is treated as a snapshot.
    if (source.find("set s to ") != std::string::npos) {
      ++resumeCommands;
      // Applies the resume conditions to the request instead of parsing the script. Stopped at
      // 30.5 and now at 30.7, the difference of 0.2 exceeds 0.15 and the player stays paused.
      if (!playing && request && request->id == id && std::fabs(request->time - time) < 0.15) playing = true;
      return ScriptOutcome::success();
    }
    if (source.find("if item 1 of ") != std::string::npos) {
      // Like the real pause script, this returns no value if nothing was playing.
      if (!playing) return ScriptOutcome::success();
      playing = false;
      return playerState(false, id, time);
    }
    return playerState(playing, id, time);
  }
};

// A browser on a scripted executor and a manual clock. `listing` answers the tab
// listing; `command` answers every page command.
struct ScriptedBrowser {
  static constexpr const char* kBundle = "com.google.Chrome";

  ScriptedBrowser() {
    executor.setApplication(kBundle, {});
    executor.setRunResponder([this](const std::string& source) {
      // Time moves before the answer is given, so the adapter sees each script as having taken
      // `stepPerScript`.
      clock.advance(stepPerScript);
      // Only the tab listing contains this name. Any other script, the setup probe included, is
      // recorded in `commands` and answered by `command`.
      if (source.find("priorityIDs") != std::string::npos) return listing();
      commands.push_back(source);
      return command(source);
    });
    MediaAdapterServices services;
    services.executor = &executor;
    services.clock = &clock;
    // A fixed token keeps the scripts predictable, and its letters, digits and hyphens pass the
    // page script's token check.
    services.makeToken = [] { return std::string("6F1C0F6A-0B4E-4F43-9C55-3D1A2B3C4D5E"); };
    services.noteFailure = [](const std::string&, const std::string&) {};
    adapter = std::make_shared<MacMediaAdapter>("Chrome", kBundle, MediaAdapterKind::browser, std::move(services));
  }

  // The listing of the given active tabs, then all tabs.
  void listTabs(const std::vector<std::string>& active, const std::vector<std::string>& all) {
    auto texts = [](const std::vector<std::string>& ids) {
      std::vector<AppleEventDescriptor> items;
      for (const auto& id : ids) items.push_back(AppleEventDescriptor::text(id));
      return AppleEventDescriptor::list(items);
    };
    const AppleEventDescriptor answer = AppleEventDescriptor::list({texts(active), texts(all)});
    // The answer is captured by value, since the callback runs after this function has returned.
    listing = [answer] { return ScriptOutcome::success(answer); };
  }

  // The tab id a page command was sent to.
  static std::string tabOf(const std::string& source) {
    // Expects a page command, which names the tab twice with the same id; the first match is
    // enough.
    const std::string marker = "tab id \"";
    auto start = source.find(marker) + marker.size();
    return source.substr(start, source.find('"', start) - start);
  }
  static std::string actionOf(const std::string& source) {
    // Finds the assignment at the top of the page script. The later comparisons use `===` and do
    // not match, and the quoting of the script leaves single quotes alone.
    const std::string marker = "action = '";
    auto start = source.find(marker) + marker.size();
    return source.substr(start, source.find('\'', start) - start);
  }
  std::vector<std::string> commandTabs() const {
    std::vector<std::string> tabs;
    for (const auto& source : commands) tabs.push_back(tabOf(source));
    return tabs;
  }

  ScriptedScriptExecutor executor;
  platform::ManualClock clock;
  double stepPerScript = 0;
  // By default the listing succeeds without a value, so a test that needs tabs must call listTabs
  // first.
  std::function<ScriptOutcome()> listing = [] { return ScriptOutcome::success(); };
  std::function<ScriptOutcome(const std::string&)> command = [](const std::string&) {
    return ScriptOutcome::success(AppleEventDescriptor::integer(1));
  };
  std::vector<std::string> commands;
  std::shared_ptr<MacMediaAdapter> adapter;
};

}  // namespace tavrin::testing
