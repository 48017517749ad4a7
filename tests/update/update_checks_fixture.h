// A manual clock, a loop on it, a private preferences domain, a fake feed
// connection and recorded log events and links for the update-check tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/json.h"
#include "platform/preferences.h"
#include "platform/run_loop.h"
#include "support/temp_dir.h"
#include "update/update_check.h"
#include "update/update_checks.h"
#include "update/update_feed.h"

namespace tavrin {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of
// UpdateState. Failed comparisons then print the described state and not raw bytes.
inline void PrintTo(const UpdateState& state, std::ostream* out) { *out << describe(state); }

}  // namespace tavrin

namespace tavrin::testing {

// Stands in for the connection. A test sets the answer first, then lets the check ask for it; with
// answerAtOnce off, the completions wait in held until the test calls them itself.
struct FakeFeed {
  std::vector<platform::HttpRequest> requests;
  std::optional<std::string> data;
  std::optional<platform::HttpResponse> response;
  bool answerAtOnce = true;
  std::vector<UpdateFetchCompletion> held;

  // The returned function points back to this object, which must stay in place for as long as a
  // check may call it.
  UpdateFetch fetch() {
    return [this](const platform::HttpRequest& request, UpdateFetchCompletion completion) {
      // Recorded before the answer goes out, so the count is right even when the completion runs
      // within this call.
      requests.push_back(request);
      if (answerAtOnce) {
        // Reads the answer at the time of the call, so reply() or offline() can change it between
        // two checks.
        completion(data, response);
      } else {
        held.push_back(std::move(completion));
      }
    };
  }
  // Sets the next answer and delivers nothing; a held completion still has to be called by hand.
  void reply(std::string body, int status, std::string url = UpdateCheck::feedURL()) {
    data = std::move(body);
    response = platform::HttpResponse{status, platform::Url::parse(url)};
  }
  // Neither body nor response, which the outcome rules read as a failed transfer.
  void offline() {
    data.reset();
    response.reset();
  }
};

struct LoggedEvent {
  std::string component;
  std::string event;
  DiagnosticFields fields;
  std::string field(const std::string& key) const {
    for (const auto& [k, v] : fields) {
      // Booleans become "true" or "false", so tests can compare every field as text.
      if (k == key) return v.kind() == DiagnosticValue::Kind::boolean ? (v.boolValue() ? "true" : "false")
                                                                      : v.tokenValue();
    }
    // Differs from an empty value, so a missing field cannot pass for one that was logged empty.
    return "<absent>";
  }
};

inline std::string siteLink(const std::string& path) { return "https://" + std::string(UpdateFeed::siteDomain()) + path; }

inline std::string feedBody(const char* version, const char* notes = "New Year update.") {
  platform::Json json = {{"version", version},
                         {"notes", notes},
                         {"page", siteLink("/products/tavrin")},
                         {"mac", {{"url", siteLink("/m.dmg")}, {"sha256", std::string(64, 'a')}}}};
  return platform::dumpJson(json);
}

class UpdateChecksFixture : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, not as listed here: the clock must come
  // before the loop and the directory before the preferences.
  UpdateChecksFixture() : loop(&clock), preferences("test.update", temp.path()) {}

  // Builds a checks object wired to the recorders below, with no fetch installed; the test picks
  // one. Objects made in one test share the preferences, so a second call acts like a new launch.
  std::unique_ptr<UpdateChecks> make(UpdateRunKind runKind = UpdateRunKind::normal,
                                     std::optional<std::string> version = "0.1.0-beta.13") {
    UpdateChecksHooks hooks;
    hooks.isTakeActive = [this] { return takeActive; };
    hooks.openSettingsOnPage = [this](std::string_view page) { openedPages.emplace_back(page); };
    hooks.openURL = [this](const std::string& url) {
      openedLinks.push_back(url);
      // Reports the link as opened although it was just recorded.
      return true;
    };
    hooks.log = [this](DiagnosticLevel, std::string_view component, std::string_view event,
                       const DiagnosticFields& fields) {
      events.push_back({std::string(component), std::string(event), fields});
    };
    UpdateChecksOptions options;
    options.loop = &loop;
    options.runKind = runKind;
    options.bundleVersion = std::move(version);
    auto checks = std::make_unique<UpdateChecks>(preferences, std::move(hooks), options);
    checks->attachRow([this](const UpdateRowContent& content) { row = content; });
    return checks;
  }

  // Moves the clock and runs what fell due.
  void advance(double seconds) {
    // The time moves in one jump and due timers run afterwards, so they see the new time. Stepping
    // by an hour lets an hourly timer fire at each step.
    clock.advance(seconds);
    loop.drain();
  }

  std::vector<LoggedEvent> eventsNamed(const std::string& event) const {
    std::vector<LoggedEvent> found;
    for (const auto& e : events) {
      if (e.event == event) found.push_back(e);
    }
    return found;
  }

  platform::ManualClock clock;
  platform::RunLoop loop;
  TempDir temp;
  platform::Preferences preferences;
  FakeFeed feed;
  bool takeActive = false;
  std::vector<std::string> openedPages;
  std::vector<std::string> openedLinks;
  std::vector<LoggedEvent> events;
  // Holds the latest row content and is overwritten with each update, so a test that needs an
  // earlier one must copy it.
  std::optional<UpdateRowContent> row;
};

}  // namespace tavrin::testing
