/*
 * Puts the media session, the browser adapter and the script text helpers through scripted
 * situations and records each expectation as a named boolean in one map. The code under test is
 * reached through the functions in Subjects, so a swapped part meets the same checks. The session
 * group is one continuous story on a shared fake player whose counters accumulate, so its steps
 * cannot be reordered. The browser group builds a new scripted browser for each situation.
 * report() folds the map into one verdict and prints it.
 */
#include "selftest/media_selftest.h"

#include <iostream>
#include <memory>
#include <vector>

#include "media/dictation_media_session.h"
#include "media/mac_media_adapter.h"
#include "media/media_scripts.h"
#include "platform/clock.h"
#include "platform/json.h"
#include "selftest/scripted_script_executor.h"

namespace tavrin {
namespace {

using Adapters = MediaSelftest::Adapters;
using Subjects = MediaSelftest::Subjects;

// An in-memory player: pauses only while permitted and playing; resumes only
// while permitted, unchanged and still paused.
class Fake final : public DictationMediaAdapter {
 public:
  Fake(bool playing, bool permitted, bool valid) : playing(playing), permitted(permitted), valid(valid) {}

  std::string name() const override { return "fake"; }
  std::optional<std::string> pause() override {
    if (!permitted || !playing) return std::nullopt;
    playing = false;
    ++pauses;
    return "owned";
  }
  // Turns false as soon as the player runs again, which is the only trace a manual play leaves for
  // a session to notice.
  bool stillOwned(const std::string&) override { return permitted && valid && !playing; }
  // The release is counted before the resume is decided, so the checks can tell a player that was
  // let go from one that was started again.
  void finish(const std::string&, bool resume) override {
    ++releases;
    if (!resume || !permitted || !valid || playing) return;
    playing = true;
    ++resumes;
  }

  bool playing;
  bool permitted;
  bool valid;
  int pauses = 0;
  int resumes = 0;
  int releases = 0;
};

const auto always = [] { return true; };

// The expected values for `main` are running totals over the whole function. An added begin or end
// would shift the numbers in later checks.
void sessionChecks(const Subjects& subjects, std::map<std::string, bool>& checks) {
  const MediaSelftest::Session session = subjects.session();
  auto main = std::make_shared<Fake>(true, true, true);
  auto idle = std::make_shared<Fake>(false, true, true);
  auto refused = std::make_shared<Fake>(true, false, true);

  session.begin({main, idle, refused}, always);
  // A second begin inside the same session must not take `main` again: it shows one pause here,
  // and one release after the end.
  session.begin({main}, always);
  checks["only_playing_allowed_paused_once"] = main->pauses == 1 && idle->pauses == 0 && refused->pauses == 0;

  session.end();
  // The repeated end must find nothing left to release; otherwise releases would reach 2.
  session.end();
  checks["stop_error_cancel_quit_idempotent"] =
      main->resumes == 1 && main->releases == 1 && session.ownedCount() == 0;

  session.begin({main}, always);
  main->playing = true;  // the user pressed play by hand
  // This must run while `playing` is true. By the time of end() the player is paused again and
  // stillOwned would say yes, so ownership has to be dropped here for resumes to stay at 1.
  session.observe();
  main->playing = false;  // and paused again
  session.end();
  checks["manual_play_then_pause_not_resumed"] =
      main->pauses == 2 && main->resumes == 1 && session.ownedCount() == 0;

  // The previous session left the player paused, and the fake only grants a pause while playing.
  main->playing = true;
  session.begin({main}, always);
  // The player is still paused, but finish now refuses to resume it: pauses rises to 3 and resumes
  // stays at 1.
  main->valid = false;  // another track, or a seek
  session.end();
  checks["changed_track_or_seek_not_resumed"] = main->pauses == 3 && main->resumes == 1;

  main->valid = true;
  main->playing = true;
  session.begin({main}, always);
  // Permission goes away between pause and end. The player stays paused, and the session must
  // still give up ownership rather than hold on to it.
  main->permitted = false;
  session.end();
  checks["permission_loss_fail_open"] = main->pauses == 4 && main->resumes == 1 && session.ownedCount() == 0;

  main->playing = true;
  main->permitted = true;
  session.begin({main}, always);
  session.end();
  // Totals for the five sessions: each paused `main` once and released it once, while only the
  // first and this last one resumed it.
  checks["next_session_works"] = main->pauses == 5 && main->resumes == 2 && main->releases == 5;

  // The take ended before its begin ran: the predicate refuses before the first adapter.
  auto pending = std::make_shared<Fake>(true, true, true);
  session.begin({pending}, [] { return false; });
  // An adapter that was never paused must not be finished either, hence the zero releases and the
  // player still running.
  checks["cancelled_pending_begin_skips_pause"] =
      pending->pauses == 0 && pending->playing && pending->releases == 0 && session.ownedCount() == 0;
}

void textChecks(const Subjects& subjects, std::map<std::string, bool>& checks) {
  const std::string refusal =
      "Executing JavaScript through AppleScript is turned off. View > Developer > Allow JavaScript from Apple Events.";
  // A search rather than an equality test: describeError may add words around the message but must
  // not shorten or replace it.
  checks["browser_error_preserves_actionable_message"] =
      subjects.describeError({12, refusal}).find(refusal) != std::string::npos;
  checks["native_error_preserves_full_message"] =
      subjects.describeError({-1712, "AppleEvent timed out."}).find("AppleEvent timed out.") != std::string::npos;
  // Quote, backslash and newline each become a two-character escape and the whole is wrapped in
  // quotes, so these 7 characters come out as 12.
  checks["script_quote_escapes"] = subjects.quote("a\"b\\c\nd") == "\"a\\\"b\\\\c\\nd\"";
}

// A browser on the scripted executor: its tab listing gives `tabs` (active tab
// first, then all), and each page command is answered by `answer`.
struct ScriptedBrowser {
  static constexpr const char* kBundle = "com.google.Chrome";

  explicit ScriptedBrowser(std::vector<std::string> tabs, ScriptedScriptExecutor::Responder answer) {
    executor.setApplication(kBundle, {});
    // The responder owns both captures, because it is called long after the constructor's
    // parameters are gone.
    executor.setRunResponder([tabs = std::move(tabs), answer = std::move(answer)](const std::string& source) {
      // A source holding this word is taken for the tab listing; anything else counts as a page
      // command.
      if (source.find("priorityIDs") == std::string::npos) return answer(source);
      std::vector<AppleEventDescriptor> all;
      for (const auto& tab : tabs) all.push_back(AppleEventDescriptor::text(tab));
      // The active tab stands in both lists, as the first list and again inside the second. `tabs`
      // must not be empty, since front() is taken from it.
      return ScriptOutcome::success(AppleEventDescriptor::list(
          {AppleEventDescriptor::list({all.front()}), AppleEventDescriptor::list(all)}));
    });
    MediaAdapterServices services;
    // The adapter keeps plain pointers to members of this object, so the object must stay in place
    // and outlive any use of the adapter.
    services.executor = &executor;
    services.clock = &clock;
    services.noteFailure = [](const std::string&, const std::string&) {};
    adapter = std::make_shared<MacMediaAdapter>("Chrome", kBundle, MediaAdapterKind::browser, std::move(services));
  }

  // Valid only after the listing has run: the size is unsigned and would wrap around from zero.
  std::size_t commandsSent() const { return executor.ranSources().size() - 1; }  // less the listing

  ScriptedScriptExecutor executor;
  platform::ManualClock clock;
  std::shared_ptr<MacMediaAdapter> adapter;
};

bool containsAction(const std::string& source, const std::string& action) {
  return source.find("action = '" + action + "'") != std::string::npos;
}

void browserChecks(const Subjects& subjects, std::map<std::string, bool>& checks) {
  {
    ScriptedBrowser refusing({"1", "2", "3"}, [](const std::string&) {
      return ScriptOutcome::failure({12, "Executing JavaScript through AppleScript is turned off."});
    });
    std::optional<std::string> token = subjects.browser(refusing.adapter)->pause();
    // Three tabs are open but only one command goes out: a browser that refuses page scripts is
    // not asked again for the other tabs.
    checks["disabled_browser_has_no_pause_receipt"] =
        !token && refusing.adapter->browserTickets().empty() && refusing.commandsSent() == 1;
  }
  {
    // Declared before the browser because the responder counts through a reference to it.
    // Everything that is not a pause command is counted as a release.
    int releases = 0;
    ScriptedBrowser losing({"1", "2"}, [&releases](const std::string& source) {
      if (containsAction(source, "pause")) return ScriptOutcome::success(AppleEventDescriptor::integer(1));
      // The first release times out, the second loses its reply.
      if (releases++ == 0) return ScriptOutcome::failure({-1712, "AppleEvent timed out."});
      return ScriptOutcome::success();
    });
    const MediaSelftest::Session session = subjects.session();
    session.begin({subjects.browser(losing.adapter)}, always);
    // Read before end(), which empties both the session's list and the adapter's tickets.
    const bool paused = session.ownedCount() == 1 && losing.adapter->browserTickets().size() == 1;
    session.end();
    // Neither release gives a usable answer: one fails, the other succeeds without a value.
    // Exactly two must still be sent, and no ticket may remain afterwards.
    checks["timeout_and_lost_reply_retain_cleanup"] = paused && releases == 2 &&
                                                      losing.adapter->browserTickets().empty() &&
                                                      session.ownedCount() == 0;
  }
  {
    ScriptedBrowser silent({"1", "2", "3"},
                           [](const std::string&) { return ScriptOutcome::success(AppleEventDescriptor::integer(0)); });
    std::optional<std::string> token = subjects.browser(silent.adapter)->pause();
    // Every tab answers 0, so there is nothing to own. Three commands for three tabs also show
    // that the active tab, listed twice, is asked once.
    checks["zero_media_has_no_pause_receipt"] =
        !token && silent.adapter->browserTickets().empty() && silent.commandsSent() == 3;
  }
}

}  // namespace

MediaSelftest::Subjects MediaSelftest::Subjects::real() {
  Subjects subjects;
  subjects.session = [] {
    // The four closures share this one session and keep it alive as long as a copy of any of them
    // exists. Each call of subjects.session() makes a new one.
    auto session = std::make_shared<DictationMediaSession>();
    return Session{[session](const Adapters& adapters, const std::function<bool()>& shouldPause) {
                     session->begin(adapters, shouldPause);
                   },
                   [session] { session->observe(); }, [session] { session->end(); },
                   [session] { return session->owned().size(); }};
  };
  subjects.describeError = [](const AppleScriptError& error) { return MacMediaAdapter::describeError(error); };
  subjects.quote = [](std::string_view text) { return MacMediaAdapter::quote(text); };
  subjects.browser = [](std::shared_ptr<DictationMediaAdapter> adapter) { return adapter; };
  return subjects;
}

// The groups assign by name into the same map, so a name used twice would keep only the later
// result.
std::map<std::string, bool> MediaSelftest::checks(const Subjects& subjects) {
  std::map<std::string, bool> checks;
  sessionChecks(subjects, checks);
  textChecks(subjects, checks);
  browserChecks(subjects, checks);
  return checks;
}

bool MediaSelftest::report(const std::map<std::string, bool>& checks, std::ostream& out) {
  platform::Json results = platform::Json::object();
  // Starts true and can only fall, so an empty map counts as passed.
  bool passed = true;
  for (const auto& [name, held] : checks) {
    results[name] = held;
    passed = passed && held;
  }
  platform::Json report = platform::Json::object();
  report["checks"] = results;
  report["microphoneOpened"] = false;
  report["passed"] = passed;
  report["realMediaTouched"] = false;
  out << platform::dumpJson(report, platform::kJsonCompactSorted) << std::endl;
  return passed;
}

bool mediaSelftest() { return MediaSelftest::run(std::cout); }

}  // namespace tavrin
