// DesktopScript: the stand-in desktop's scripted session, read from the same
// JSON file as the desktop configuration (environment "TAVRIN_DESKTOP"):
//   {"microphoneAudio": "speech.wav",     // the default input plays this file once, then silence
//    "microphoneLoop": false,             // true: plays it over and over
//    "pasteboard": "text",                // the general pasteboard's text at start
//    "keyEvents": [{"at": 1.0, "tap": "rightCommand" | "escape", "from": "start" | "idle" | "command"},
//                  {"at": 1.2, "command": "toggle"}, ...],   // runs this program with --toggle
//                  ("from": "command": after the toggle command listed before it has reached this instance)
//    "systemEvents": [{"at": 2.0, "event": "sleep" | "wake" | "quit" | "statusClick"}, ...],
//    "finish": {"settle": 2.0, "timeout": 60, "expectText": false}}
// Relative paths are taken from the file's folder. With key or system events
// the script taps the keys and posts the events at their times (seconds after the run loop starts; a key
// event "from": "idle" counts from the first moment no take or check runs or waits, as a person who
// waits for the application to be done), waits for
// the take to end and `settle` more seconds (the pasteboard restore) and
// quits; once the quit's own work is done (a pending restore runs then) it
// prints one JSON line {"front_app", "received", "pasteboard"}: what the
// user is left with. With "expectText" the run is a check: when the front
// application received no text, `failed()` is true and the program's exit
// status is 1.
// A file without these keys changes nothing. Main thread only; what the script
// scheduled holds it weakly and does nothing once it is gone.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/dictation.h"
#include "platform/keyboard/keyboard.h"
#include "platform/process.h"
#include "platform/run_loop.h"

namespace tavrin {

class DesktopScript {
 public:
  // Where a key event's time counts from: the start, the application's first
  // idle moment, or the arrival of the toggle command listed before it.
  enum class From { start, idle, command };
  // A key tapped, or the toggle command run as a desktop's own key binding runs it.
  enum class Press { key, toggleCommand };
  struct KeyEvent {
    double at = 0;
    std::uint16_t keyCode = 0;
    From from = From::start;
    Press press = Press::key;
    // A toggle command's later taps and commands, counted from its arrival here.
    std::vector<KeyEvent> afterArrival;
  };
  struct SystemEvent {
    double at = 0;
    std::string name;
  };

  // Reads the script; problems are returned in `problems` and leave the key unused.
  static std::unique_ptr<DesktopScript> fromEnvironment(const std::map<std::string, std::string>& environment,
                                                       std::vector<std::string>& problems);
  static std::unique_ptr<DesktopScript> fromText(const std::string& text, const std::string& folder,
                                                std::vector<std::string>& problems);

  ~DesktopScript();

  // Installs the microphone, the pasteboard and the stand-in front application.
  void prepare();
  // Schedules the key events and the finish on the main run loop.
  void start(Dictation& controller, platform::Keyboard& keyboard);
  // The JSON line printed at the end.
  static std::string resultLine();
  // After the application's will-terminate work: prints the line once when the script ran.
  void reportEnd();
  // A toggle command reached this instance: the taps timed from it are tapped.
  void commandArrived();
  // The script expected text and the front application received none.
  bool failed() const { return failed_; }

  std::vector<KeyEvent> keyEvents;
  std::vector<SystemEvent> systemEvents;
  std::optional<std::string> microphoneAudio;
  bool microphoneLoop = false;
  std::optional<std::string> pasteboard;
  double settle = 2.0;
  double timeout = 60;
  bool expectText = false;

 private:
  struct Audio;
  // Work on the main loop, holding the script weakly.
  void later(double delay, std::function<void()> work);
  void tap(platform::Keyboard& keyboard, double delay, std::uint16_t code);
  void press(platform::Keyboard& keyboard, const KeyEvent& event, double delay);
  // Runs `tavrin --toggle` with the run's own environment; `event`'s taps wait
  // for its arrival. A failure is said on standard error.
  void runToggleCommand(const KeyEvent& event, double delay);
  // The command's line has ended or failed: what waited for it no longer does.
  void commandOver(const platform::ExitStatus& status);
  // Taps the idle-timed keys once the application is idle, then watches for the end.
  void awaitIdle(Dictation& controller, platform::Keyboard& keyboard, double started, double deadline);
  void watch(Dictation& controller, double deadline);
  void finish();

  std::unique_ptr<Audio> audio_;
  // The run's environment, handed to the commands the script runs.
  std::map<std::string, std::string> environment_;
  std::vector<platform::SourceHandle> commands_;
  // Toggle commands whose run and following taps are not over: the run is not watched to its end before.
  int pendingCommands_ = 0;
  // The taps of each command started and not yet arrived, oldest first.
  std::deque<std::vector<KeyEvent>> awaitingArrival_;
  platform::Keyboard* keyboard_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool finished_ = false;
  bool reported_ = false;
  bool failed_ = false;
};

}  // namespace tavrin
