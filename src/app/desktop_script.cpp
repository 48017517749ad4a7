/*
 * Replays a scripted session: it parses JSON into start settings and timed events, sets up the
 * surroundings, drives the controller, then quits and reports the outcome. prepare() belongs
 * before start(), so that the microphone and pasteboard are in place when events fire. Control
 * passes from start(), by way of awaitIdle() when a key counts from idle, to watch() and finish(),
 * with later() as the timer between them. Toggle commands run as separate processes whose arrival
 * is told through commandArrived(); pendingCommands_ keeps watch() from ending the run early while
 * their follow-up taps are due.
 */
#include "app/desktop_script.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/audio/audio_system.h"
#include "platform/audio/signal_source.h"
#include "platform/bundle.h"
#include "platform/desktop/app_lifecycle.h"
#include "platform/desktop/desktop_configuration.h"
#include "platform/desktop/pasteboard.h"
#include "platform/desktop/stand_in_desktop.h"
#include "platform/desktop/workspace.h"
#include "platform/keyboard/key_event.h"
#include "platform/keyboard/virtual_keyboard.h"
#include "platform/process.h"
#include "platform/run_loop.h"

namespace tavrin {

namespace {

using nlohmann::json;

constexpr double kTapHold = 0.1;  // a short tap, well under the shortcut's hold limit
// The polling interval of awaitIdle() and watch(), and also the margin left after the last tap's
// release before watching begins.
constexpr double kPollSeconds = 0.1;

std::optional<std::uint16_t> keyNamed(const std::string& name) {
  if (name == "rightCommand") return platform::KeyCode::rightCommand;
  if (name == "escape") return platform::KeyCode::escape;
  return std::nullopt;
}

// An absolute path is returned untouched; with an empty folder a relative one stays relative to
// the working directory.
std::string absoluteFrom(const std::string& path, const std::string& folder) {
  const std::filesystem::path p(path);
  return p.is_relative() ? (std::filesystem::path(folder) / p).string() : path;
}

// Events counted from a toggle command's arrival go under the command listed
// before them, a command so timed with its own such events under it.
void foldUnderCommands(std::vector<DesktopScript::KeyEvent>& events, std::vector<std::string>& problems) {
  // Walks from the back so that an event has collected its own followers before it is moved
  // itself. For toggle A, toggle B (from command), tap C (from command), C goes under B first,
  // then B with C inside goes under A, leaving one top-level event.
  for (std::size_t i = events.size(); i-- > 0;) {
    if (events[i].from != DesktopScript::From::command) continue;
    std::size_t owner = i;
    // The search runs downwards from the entry before i. When nothing matches, the last decrement
    // wraps owner from 0 to the largest size_t, which is the value tested below.
    while (owner-- > 0 && events[owner].press != DesktopScript::Press::toggleCommand) {
    }
    if (owner == static_cast<std::size_t>(-1)) {
      problems.push_back("keyEvents: \"from\": \"command\" needs a toggle command before it");
    } else {
      auto& under = events[owner].afterArrival;
      // Inserting at the front restores the listed order, since later events arrive here first.
      under.insert(under.begin(), std::move(events[i]));
    }
    // Runs for an event without an owner too, which drops it. Going backwards, the erase shifts
    // only entries already visited.
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void readKeyEvents(const json& list, DesktopScript& script, std::vector<std::string>& problems) {
  if (!list.is_array()) {
    problems.push_back("keyEvents: expected a list");
    return;
  }
  std::vector<DesktopScript::KeyEvent> events;
  for (const auto& entry : list) {
    const bool timed = entry.is_object() && entry.contains("at") && entry["at"].is_number();
    // An entry with both a valid command and a tap is treated as the command.
    const bool command = timed && entry.value("command", json()) == "toggle";
    const auto key = timed && entry.contains("tap") && entry["tap"].is_string()
                         ? keyNamed(entry["tap"].get<std::string>())
                         : std::nullopt;
    if ((!command && !key) || entry["at"].get<double>() < 0) {
      problems.push_back("keyEvents: each entry needs \"at\" (seconds) and \"tap\" (rightCommand or escape) "
                         "or \"command\" (toggle)");
      continue;
    }
    const auto from = entry.find("from");
    // A missing "from" means start. A value that is not a string becomes empty and so fails the
    // check below; such an event is reported but kept, counted from the start.
    const std::string origin = from == entry.end() ? "start" : from->is_string() ? from->get<std::string>() : "";
    const bool known = origin == "start" || origin == "idle" || origin == "command";
    if (!known) problems.push_back("keyEvents: \"from\" is start, idle or command; counted from the start");
    DesktopScript::KeyEvent event;
    event.at = entry["at"].get<double>();
    event.keyCode = key.value_or(0);
    event.from = origin == "idle" ? DesktopScript::From::idle
                 : origin == "command" ? DesktopScript::From::command
                                       : DesktopScript::From::start;
    event.press = command ? DesktopScript::Press::toggleCommand : DesktopScript::Press::key;
    events.push_back(std::move(event));
  }
  // Folding needs the whole list, hence the local vector. Afterwards no top-level event counts
  // from a command, which start() relies on when it treats whatever is not idle-timed as
  // start-timed.
  foldUnderCommands(events, problems);
  for (auto& event : events) script.keyEvents.push_back(std::move(event));
}

const std::vector<std::string>& systemEventNames() {
  // Keep in step with postSystemEvent(), which silently ignores a name it does not know.
  static const std::vector<std::string> names = {"sleep", "wake", "quit", "statusClick"};
  return names;
}

void readSystemEvents(const json& list, DesktopScript& script, std::vector<std::string>& problems) {
  if (!list.is_array()) {
    problems.push_back("systemEvents: expected a list");
    return;
  }
  const auto& names = systemEventNames();
  for (const auto& entry : list) {
    const bool shaped = entry.is_object() && entry.contains("at") && entry["at"].is_number() &&
                        entry.contains("event") && entry["event"].is_string();
    // The name is read only from a well-shaped entry, because get() throws on a value of another
    // type.
    const std::string name = shaped ? entry["event"].get<std::string>() : std::string();
    if (!shaped || entry["at"].get<double>() < 0 || std::find(names.begin(), names.end(), name) == names.end()) {
      problems.push_back("systemEvents: each entry needs \"at\" (seconds) and \"event\" (sleep, wake, quit or "
                         "statusClick)");
      continue;
    }
    script.systemEvents.push_back({entry["at"].get<double>(), name});
  }
}

// A take or a check runs or waits to start.
bool busy(const Dictation& controller) {
  // Polled by awaitIdle() and watch(). A state missing from this list would look idle, and the
  // script could tap its idle-timed keys or quit in the middle of it.
  const TakeOutcome outcome = controller.take.outcome();
  return controller.recording() || controller.child() || outcome == TakeOutcome::recording ||
         outcome == TakeOutcome::transcribing || outcome == TakeOutcome::asking ||
         controller.checks.syntheticPending || controller.checks.testing;
}

void postSystemEvent(Dictation& controller, const std::string& name) {
  if (name == "sleep") platform::Workspace::shared().post(platform::WorkspaceNotification::willSleep);
  if (name == "wake") platform::Workspace::shared().post(platform::WorkspaceNotification::didWake);
  // A scripted quit takes the ordinary route, unlike finish(), which ends the run unattended.
  if (name == "quit") platform::AppLifecycle::shared().terminate();
  if (name == "statusClick") controller.statusItemClicked();
}

}  // namespace

// The member order matters: members are destroyed in reverse, so the override, built on a
// reference to the system, goes before the system does.
struct DesktopScript::Audio {
  std::unique_ptr<platform::AudioSystem> system;
  std::unique_ptr<platform::SharedAudioSystemOverride> override;
};

// Turns the closures still queued by later() into no-ops. It is defined here because Audio is
// incomplete in the header and unique_ptr needs the full type to delete it.
DesktopScript::~DesktopScript() { *alive_ = false; }

// What is still to come when the script goes would reach it (and a controller that may be gone too).
void DesktopScript::later(double delay, std::function<void()> work) {
  // A weak pointer, so queued work does not prolong the flag's life. The work usually captures
  // `this`, which may be used only after the check below has passed.
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().asyncAfter(delay, [alive, work = std::move(work)] {
    const auto live = alive.lock();
    if (live && *live) work();
  });
}

std::unique_ptr<DesktopScript> DesktopScript::fromEnvironment(const std::map<std::string, std::string>& environment,
                                                              std::vector<std::string>& problems) {
  const auto found = environment.find(platform::kDesktopConfigurationVariable);
  if (found == environment.end() || found->second.empty()) return nullptr;
  std::ifstream file(found->second, std::ios::binary);
  if (!file) return nullptr;  // the configuration reader reports it
  std::ostringstream content;
  content << file.rdbuf();
  // Passes on the script's own folder: for /tmp/run/desk.json, "speech.wav" is read as
  // /tmp/run/speech.wav.
  auto script = fromText(content.str(), std::filesystem::path(found->second).parent_path().string(), problems);
  // Kept for runToggleCommand(); a script made by fromText() alone has an empty environment to
  // hand on.
  if (script) script->environment_ = environment;
  return script;
}

std::unique_ptr<DesktopScript> DesktopScript::fromText(const std::string& text, const std::string& folder,
                                                       std::vector<std::string>& problems) {
  // The last argument turns exceptions off: malformed text gives a discarded value, and the caller
  // gets null with nothing added to `problems`.
  const json document = json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return nullptr;
  auto script = std::make_unique<DesktopScript>();
  if (const auto found = document.find("microphoneAudio"); found != document.end()) {
    if (found->is_string()) {
      script->microphoneAudio = absoluteFrom(found->get<std::string>(), folder);
    } else {
      problems.push_back("microphoneAudio: expected a file path");
    }
  }
  if (const auto found = document.find("microphoneLoop"); found != document.end()) {
    if (found->is_boolean()) {
      script->microphoneLoop = found->get<bool>();
    } else {
      problems.push_back("microphoneLoop: expected true or false");
    }
  }
  if (const auto found = document.find("pasteboard"); found != document.end()) {
    if (found->is_string()) {
      script->pasteboard = found->get<std::string>();
    } else {
      problems.push_back("pasteboard: expected a text");
    }
  }
  if (const auto found = document.find("keyEvents"); found != document.end()) readKeyEvents(*found, *script, problems);
  if (const auto found = document.find("systemEvents"); found != document.end()) {
    readSystemEvents(*found, *script, problems);
  }
  if (const auto found = document.find("finish"); found != document.end()) {
    if (!found->is_object()) {
      problems.push_back("finish: expected an object");
    } else {
      // Here a value that is not a number leaves the default, 2 seconds to settle and 60 to time
      // out, without a message.
      if (found->contains("settle") && (*found)["settle"].is_number()) script->settle = (*found)["settle"].get<double>();
      if (found->contains("timeout") && (*found)["timeout"].is_number()) {
        script->timeout = (*found)["timeout"].get<double>();
      }
      if (const auto expect = found->find("expectText"); expect != found->end()) {
        if (expect->is_boolean()) {
          script->expectText = expect->get<bool>();
        } else {
          problems.push_back("finish.expectText: expected true or false");
        }
      }
    }
  }
  return script;
}

void DesktopScript::prepare() {
  if (microphoneAudio) {
    // Loaded here for its sample rate, which the device description needs; the device itself is
    // given the path. A failure is printed and the run goes on without a scripted microphone.
    auto source = platform::FileSource::load(*microphoneAudio);
    if (!source) {
      std::fprintf(stderr, "tavrin: desktop script: microphone audio: %s\n", source.error().message.c_str());
    } else {
      const json description = {
          {"default", "script-microphone"},
          {"devices",
           json::array({{{"id", 40u},
                         {"uid", "script-microphone"},
                         {"name", "Scripted Microphone"},
                         {"transport", "bltn"},
                         {"channels", 1},
                         {"rate", (*source)->fileRate()},
                         {"signal", {{"kind", "file"}, {"path", *microphoneAudio}, {"loop", microphoneLoop}}}}})}};
      auto system = platform::AudioSystem::fromDescription(description);
      if (!system) {
        std::fprintf(stderr, "tavrin: desktop script: microphone: %s\n", system.error().message.c_str());
      } else {
        audio_ = std::make_unique<Audio>();
        // Stored before the override is made, since the override is built from the system that
        // audio_ owns.
        audio_->system = std::move(*system);
        audio_->override = std::make_unique<platform::SharedAudioSystemOverride>(*audio_->system);
      }
    }
  }
  // Only a missing key leaves the pasteboard alone; an empty text in the script still replaces its
  // contents.
  if (pasteboard) {
    auto& board = platform::Pasteboard::general();
    board.clearContents();
    board.setString(*pasteboard);
  }
  auto& desktop = platform::StandInDesktop::shared();
  desktop.install();
  desktop.adoptFrontApplication();
}

void DesktopScript::start(Dictation& controller, platform::Keyboard& keyboard) {
  // Without events nothing is watched either, so the script never quits the application; its
  // microphone and pasteboard still apply.
  if (keyEvents.empty() && systemEvents.empty()) return;
  keyboard_ = &keyboard;
  double last = 0;
  for (const auto& event : systemEvents) {
    last = std::max(last, event.at);
    // The closures hold the controller and the keyboard by reference and are guarded only by the
    // script's own life, so both must outlive the script.
    later(event.at, [&controller, name = event.name] { postSystemEvent(controller, name); });
  }
  bool idleTimed = false;
  for (const auto& event : keyEvents) {
    // The moment these count from is not known yet; awaitIdle() presses them.
    if (event.from == From::idle) {
      idleTimed = true;
      continue;
    }
    last = std::max(last, event.at);
    press(keyboard, event, event.at);
  }
  const double started = platform::uptime();
  const double deadline = started + timeout;
  // awaitIdle() works out for itself when to begin watching, so the return keeps a second watch
  // from being started.
  if (idleTimed) {
    later(kPollSeconds, [this, &controller, &keyboard, started, deadline] {
      awaitIdle(controller, keyboard, started, deadline);
    });
    return;
  }
  // Watching sooner could find the controller idle before the first event and end the run. With
  // the last event at 1.0 it begins at 1.2: 0.1 for the hold and 0.1 of margin.
  later(last + kTapHold + kPollSeconds, [this, &controller, deadline] { watch(controller, deadline); });
}

// Each key is stamped with when the scripted person pressed it, as a device
// stamps its events: a main loop kept busy delivers it late, not later in time.
void DesktopScript::tap(platform::Keyboard& keyboard, double delay, std::uint16_t code) {
  // Taken when the tap is scheduled, not when it fires. With the clock at 50.0 and a delay of 1.0,
  // the press is stamped 51.0 and the release 51.1, even if the loop gets to them at 51.4.
  const double pressed = keyboard.clock().now() + delay;
  later(delay, [this, &keyboard, code, pressed] {
    // Shared so that the release closure keeps this virtual keyboard alive after the press has
    // returned.
    auto keys = std::make_shared<platform::VirtualKeyboard>(keyboard);
    keys->press(code, pressed);
    later(kTapHold, [keys, code, pressed] { keys->release(code, pressed + kTapHold); });
  });
}

void DesktopScript::press(platform::Keyboard& keyboard, const KeyEvent& event, double delay) {
  if (event.press == Press::toggleCommand) {
    runToggleCommand(event, delay);
    return;
  }
  tap(keyboard, delay, event.keyCode);
}

void DesktopScript::runToggleCommand(const KeyEvent& event, double delay) {
  // Counted on scheduling rather than on launch, so watch() also waits for a command that is not
  // yet due. One is taken off when the launch fails, when the command ends in failure, or when the
  // taps after its arrival are over.
  ++pendingCommands_;
  // The follow-up events are copied, as `event` may belong to a list local to commandArrived()
  // that is gone when this runs.
  later(delay, [this, after = event.afterArrival] {
    // What a desktop's binding runs: the front, which reaches this instance by itself.
    const auto program = platform::Bundle::besideExecutable(platform::Bundle::kFrontName);
    if (!program) {
      std::fprintf(stderr, "tavrin: desktop script: the toggle command: this program's path is unknown\n");
      --pendingCommands_;
      return;
    }
    platform::ProcessSpec spec;
    spec.executable = program->string();
    spec.arguments = {"--toggle"};
    spec.environment = environment_;
    spec.standardInput = platform::Stdio::null();
    // Keeps the command's output out of the run's own standard output, where reportEnd() prints
    // the result.
    spec.standardOutput = platform::Stdio::null();
    try {
      auto child = platform::Process::launch(spec);
      // Queued only after the launch has succeeded: a throw then leaves no stale entry for a later
      // arrival to be matched with.
      awaitingArrival_.push_back(after);
      // The exit callback captures `this` directly instead of going through later(); its handle
      // stays in commands_, so it belongs to the script.
      commands_.push_back(child->observeExit(platform::RunLoop::main(),
                                             [this](const platform::ExitStatus& status) { commandOver(status); }));
    } catch (const platform::ProcessError& error) {
      std::fprintf(stderr, "tavrin: desktop script: the toggle command did not start: %s\n", error.what());
      --pendingCommands_;
    }
  });
}

void DesktopScript::commandArrived() {
  // An arrival that the script is not waiting for, such as a toggle in a run without events, is
  // ignored.
  if (awaitingArrival_.empty() || keyboard_ == nullptr) return;
  // Arrivals are matched by order alone: the oldest started command is taken to be the one that
  // arrived.
  const auto after = std::move(awaitingArrival_.front());
  awaitingArrival_.pop_front();
  double last = 0;
  for (const auto& event : after) {
    // A nested toggle command raises pendingCommands_ at once, before the decrement scheduled
    // below, so the count does not touch zero between the two.
    press(*keyboard_, event, event.at);
    last = std::max(last, event.at + kTapHold);
  }
  // The command stays pending until its last tap is released: with taps at 0.5 and 1.2 that is 1.3
  // seconds after arrival. With no follow-ups it is over on the next turn of the loop.
  later(last, [this] { --pendingCommands_; });
}

void DesktopScript::commandOver(const platform::ExitStatus& status) {
  // Success leaves the count alone, because commandArrived() lowers it once the follow-up taps are
  // done.
  if (status.success()) return;
  std::fprintf(stderr, "tavrin: desktop script: the toggle command ended with %s\n", status.describe().c_str());
  // It never arrived: its taps are dropped, and the run no longer waits for it.
  if (!awaitingArrival_.empty()) awaitingArrival_.pop_front();
  --pendingCommands_;
}

void DesktopScript::awaitIdle(Dictation& controller, platform::Keyboard& keyboard, double started,
                              double deadline) {
  const double now = platform::uptime();
  // The deadline ends the waiting as well: the idle-timed keys are then pressed even though the
  // controller is still busy.
  if (busy(controller) && now < deadline) {
    later(kPollSeconds, [this, &controller, &keyboard, started, deadline] {
      awaitIdle(controller, keyboard, started, deadline);
    });
    return;
  }
  // The watch starts after the last event, whichever clock it counts on.
  double remaining = 0;
  // Start-counted times are converted to time from now. If idle comes 4 seconds in, an event at 10
  // has 6 left; against an idle-timed key at 1.5 the larger wins, and watching begins after 6.2.
  // Events already past come out negative and lose to 0.
  for (const auto& event : systemEvents) remaining = std::max(remaining, event.at - (now - started));
  for (const auto& event : keyEvents) {
    // Start-timed keys were scheduled by start(), so pressing them here would tap them twice.
    if (event.from == From::idle) press(keyboard, event, event.at);
    remaining = std::max(remaining, event.from == From::idle ? event.at : event.at - (now - started));
  }
  later(remaining + kTapHold + kPollSeconds, [this, &controller, deadline] { watch(controller, deadline); });
}

void DesktopScript::watch(Dictation& controller, double deadline) {
  // A command that has been scheduled or launched counts as running even while the controller is
  // idle, since its effect has yet to show.
  const bool running = busy(controller) || pendingCommands_ > 0;
  if (running && platform::uptime() < deadline) {
    later(kPollSeconds, [this, &controller, deadline] { watch(controller, deadline); });
    return;
  }
  // `running` is still true here only when the deadline has passed; the settling time is then
  // skipped. After a normal end it leaves room for the pasteboard to be restored.
  later(running ? 0 : settle, [this] { finish(); });
}

std::string DesktopScript::resultLine() {
  auto* front = platform::StandInDesktop::shared().frontmost();
  const auto app = platform::Workspace::shared().frontmostApplication();
  json line = {{"front_app", app ? app->bundleIdentifier : std::string()},
               {"received", front ? front->text() : std::string()}};
  const auto board = platform::Pasteboard::general().stringForType();
  // Null means the pasteboard holds no text, which is distinct from an empty text.
  line["pasteboard"] = board ? json(*board) : json(nullptr);
  return line.dump();
}

// The script's end has no one to answer a quit question (a recording kept
// only for this run): it quits as a signal does, keeping what it would ask about.
void DesktopScript::finish() {
  if (finished_) return;
  finished_ = true;
  // Nothing is printed yet: quitting may still change the pasteboard, so reportEnd() reads the
  // state afterwards.
  platform::AppLifecycle::shared().terminateUnattended();
}

void DesktopScript::reportEnd() {
  // Does not ask whether finish() ran, so a session ended by a scripted quit event gets its line
  // too.
  if (reported_ || (keyEvents.empty() && systemEvents.empty())) return;
  reported_ = true;
  std::printf("%s\n", resultLine().c_str());
  // Standard output is usually block-buffered when piped; flushing hands the line to the reader at
  // once.
  std::fflush(stdout);
  const auto* front = platform::StandInDesktop::shared().frontmost();
  // Having no front application counts as having received no text. Until this runs failed() is
  // false, and it stays so for a script without events.
  failed_ = expectText && (!front || front->text().empty());
}

}  // namespace tavrin
