/*
 * Checks the level meter, dead-input detection, capture restart, device choice, change debouncing
 * and the system listeners against made-up values, and prints one JSON verdict. One Harness goes
 * through six groups in turn; each writes its named booleans into the same map, and later steps of
 * a group often build on the state left by earlier ones. Times are passed in as plain numbers and
 * scheduled callbacks run at once, so simulated waits cost nothing. Two places touch the real
 * system: the resolution group opens a built-in input without starting it, and the listener group
 * turns the main run loop briefly.
 */
#include "selftest/meter_selftest.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "capture/capture_restart.h"
#include "capture/capture_unit.h"
#include "capture/dead_input_watch.h"
#include "capture/input_change.h"
#include "capture/input_devices.h"
#include "capture/input_envelope.h"
#include "capture/input_resolution.h"
#include "indicator/dictation_indicator_view.h"
#include "platform/json.h"
#include "platform/run_loop.h"

namespace tavrin {

using namespace platform;

namespace {

// A function-local static is built on first use, so the setter and the check share one probe
// whatever the order of static initialisation.
IndicatorWidthProbe& widthProbe() {
  static IndicatorWidthProbe probe;
  return probe;
}

// The indicator's notice pill: its design width with or without the warning glyph.
double standInWidth(const std::string& status, bool warning) {
  return DictationIndicatorView::designWidth(DictationIndicatorView::State::notice, std::nullopt, std::nullopt, status,
                                             warning);
}

using Checks = std::map<std::string, bool>;
using Res = InputResolution;
using Src = InputResolution::Source;

// The last two flags are built-in and Bluetooth. The two Buds entries share id 7, UID and name and
// differ only in the Bluetooth flag, so a different answer for plainList and btList comes from
// that flag alone.
const InputDevice builtInFx{3, "BuiltInMic", "MacBook Pro Microphone", true, false};
const InputDevice budsFx{7, "Buds:input", "OnePlus Buds 3", false, false};
const InputDevice btBudsFx{7, "Buds:input", "OnePlus Buds 3", false, true};
const InputDevice usbFx{9, "USB:input", "USB Mic", false, false};
const std::vector<InputDevice> plainList{builtInFx, budsFx, usbFx};
const std::vector<InputDevice> shortList{builtInFx, budsFx};
const std::vector<InputDevice> btList{builtInFx, btBudsFx, usbFx};
const std::vector<InputDevice> noBuiltInList{btBudsFx, usbFx};
const std::vector<InputDevice> budsOnlyList{btBudsFx};
const std::vector<InputDevice> emptyList{};
const std::string missingUID = "Missing:input";

// State shared by the groups. `clock` moves only in feed(), and resolve() reads `bluetoothSwitch`
// at the moment of the call, so a check must set the switch before resolving.
struct Harness {
  Checks checks;
  double clock = 1.0;
  InputEnvelope envelope;
  bool bluetoothSwitch = false;

  // One window is 20 calls, 1 ms apart on the simulated clock, so feed(12, 0) covers 240 ms. The
  // first argument of appendFrame is the sum of squares of two samples at `level`: 0.8 gives 1.28,
  // with 0.8 as the peak.
  void feed(int windows, float level) {
    for (int w = 0; w < windows; ++w) {
      for (int f = 0; f < 20; ++f) {
        clock += 0.001;
        envelope.appendFrame(2.0 * double(level) * double(level), std::fabs(level), 2, 1000, clock, 0);
      }
    }
  }

  struct Wait {
    std::optional<platform::Result<int>> result;
    std::vector<int> steps, waits;
    std::vector<double> delays;
  };
  // The scheduler records the delay and calls the next step at once, so the whole chain ends
  // before run() returns. That is also why the callbacks may hold `w` by reference.
  Wait wait(std::optional<int> readyAt, std::optional<int> throwAt) {
    Wait w;
    FormatWait::run<int>(
        FormatWait::attempts, FormatWait::interval,
        [&w](double delay, std::function<void()> next) {
          w.delays.push_back(delay);
          next();
        },
        [&w, readyAt, throwAt](int n) -> platform::Result<std::optional<int>> {
          w.steps.push_back(n);
          // Three outcomes drive the wait: an error ends it, a number ends it with success, and an
          // empty optional asks for another attempt. With both limits on the same attempt, the
          // cancellation wins.
          if (throwAt && n == *throwAt) return CaptureRestartCancelled::error();
          if (readyAt && n == *readyAt) return std::optional<int>(n);
          return std::optional<int>();
        },
        [&w](int n) { w.waits.push_back(n); }, [&w](platform::Result<int> r) { w.result = r; });
    return w;
  }

  struct Trial {
    std::optional<int> started;
    std::optional<double> rate;
    std::vector<int> tried, failed;
  };
  // outcomes[i] is the scripted result of candidate i and is reported inline. The record keeps
  // which candidates were tried, which failed and which one, if any, was started.
  Trial candidates(const std::vector<platform::Result<double>>& outcomes) {
    Trial t;
    std::vector<int> indices;
    for (int i = 0; i < int(outcomes.size()); ++i) indices.push_back(i);
    CaptureCandidates::run<int>(
        indices,
        [&](const int& i, std::function<void(platform::Result<double>)> report) {
          t.tried.push_back(i);
          report(outcomes[std::size_t(i)]);
        },
        [&](int i, const platform::Error&) { t.failed.push_back(i); },
        [&](std::optional<int> index, std::optional<double> rate) {
          t.started = index;
          t.rate = rate;
        });
    return t;
  }

  // An empty `chosen` follows the system default. Devices are avoided in two ways: by id through
  // `avoid`, for one take, and by name through `memory`, across takes.
  Res resolve(const std::string& chosen, const std::vector<InputDevice>& list, std::optional<std::uint32_t> def,
              const std::set<std::uint32_t>& avoid = {}, const SilentInputMemory& memory = {}) const {
    return Res::resolve(chosen, list, def, bluetoothSwitch, [&](const InputDevice& d) {
      return avoid.count(d.id) > 0 || memory.avoids(d.name);
    });
  }

  // The simulated take of the mid-take change checks.
  int switches = 0;
  std::uint32_t capturedID = 7;
  std::string capturedUID;
  bool ended = false;
  double lastChange = 0;
  // Plays one change of the system default during a take: the same device keeps the capture,
  // another one restarts it. Counts 0 to 7 pass the limit, so eight switches are granted and the
  // ninth ends the take. Without a device id the comparison falls back to the UID.
  InputSwitchPolicy::Decision change(double at, const InputDevice& device, const std::vector<InputDevice>& list) {
    lastChange = at;
    const auto r = Res::resolve("", list, device.id, false, nullptr);
    const bool same = r.deviceID ? *r.deviceID == capturedID : r.uid == capturedUID;
    if (same) return InputSwitchPolicy::Decision::keep;
    if (switches > 7) {
      ended = true;
      return InputSwitchPolicy::Decision::tooMany;
    }
    switches += 1;
    capturedID = device.id;
    return InputSwitchPolicy::Decision::restart;
  }
};

bool allZero(const std::array<float, InputEnvelope::barCount>& bars) {
  // Exact comparison is intended: silence has to reach zero itself, not merely a small value.
  return std::all_of(bars.begin(), bars.end(), [](float b) { return b == 0; });
}

std::vector<std::uint32_t> ids(const std::vector<Res>& list) {
  std::vector<std::uint32_t> out;
  // A missing id shows as 0, which no fixture uses, so it cannot pass for an expected device.
  for (const auto& r : list) out.push_back(r.deviceID.value_or(0));
  return out;
}

// The steps feed one envelope, and each expectation depends on what was fed before it.
void meterChecks(Harness& h) {
  auto& c = h.checks;
  h.feed(12, 0);
  c["silence_floor"] = allZero(h.envelope.bars);
  h.feed(9, 0.01f);
  const float quiet = h.envelope.bars.back();
  // A single 20 ms window at 0.8 after nine at 0.01 must already lift the last bar above its quiet
  // reading.
  h.feed(1, 0.8f);
  const float loud = h.envelope.bars.back();
  c["quiet_below_loud"] = loud > quiet;
  std::set<float> distinct(h.envelope.bars.begin(), h.envelope.bars.end());
  // Two different heights are enough to show that the bars hold a history and not one value
  // repeated.
  c["real_history_varies"] = distinct.size() >= 2;
  // 40 silent windows, 800 ms on the clock, give the last bar time to fall all the way to zero.
  h.feed(40, 0);
  c["silence_releases"] = h.envelope.bars.back() == 0;
  h.feed(3, 0.8f);
  // Asks for the bars one second after the last frame. The loud windows just fed must not show any
  // more.
  c["stale_resets"] = allZero(h.envelope.snapshot(h.clock + 1.0));
  h.envelope.reset();
  c["lifecycle_resets"] = allZero(h.envelope.bars);
}

void deadInputChecks(Harness& h) {
  using A = DeadInputWatch::Action;
  auto& c = h.checks;
  const float quiet = 0.001f;
  {
    // One watch lives through one take here, so the order counts. The first argument reaches the
    // window at 1.5 and uses up the decision for that segment. segmentRestarted() allows a new
    // decision but does not give the fallback back, so the second dead segment can only warn.
    DeadInputWatch w;
    c["dead_not_before_window"] = w.check(1.4, 2.0, quiet, true) == A::none;
    c["dead_at_window_falls_back"] = w.check(1.5, 2.1, quiet, true) == A::fallback;
    c["dead_decided_once_per_segment"] = w.check(2.5, 3.0, quiet, true) == A::none && w.check(9, 9, quiet, true) == A::none;
    w.segmentRestarted();
    c["fallback_only_once_then_warn"] = w.check(1.6, 1.7, quiet, true) == A::warn && w.fallbackUsed;
    // A peak exactly at the floor counts as sound.
    const bool recovered = w.check(1.8, 1.9, DeadInputWatch::floor, true) == A::recovered;
    c["warning_clears_when_sound_arrives"] = recovered && !w.warning;
  }
  {
    DeadInputWatch w;
    // With no other device to turn to, the first decision is already the warning.
    c["no_fallback_device_warns"] = w.check(1.5, 1.5, quiet, false) == A::warn && w.warning;
  }
  {
    DeadInputWatch w;
    bool alive = true;
    // 0.0025 lies above the floor, so even 600 seconds of it must not count as dead.
    for (double s : {1.5, 10.0, 600.0}) alive = alive && w.check(s, s * 2, 0.0025f, true) == A::none;
    c["quiet_room_is_alive"] = alive && !DeadInputWatch::isDead(600, 1200, DeadInputWatch::floor);
  }
  // Here the second time decides, for an input that delivered too little to fill the window. 0.5
  // with 3.0 is dead, while 0.8 with 3.0 and 0.5 with 2.9 are not, which pins both limits.
  c["stalled_tap_is_dead"] = DeadInputWatch::isDead(0.5, 3.0, quiet) && !DeadInputWatch::isDead(0.8, 3.0, quiet) &&
                            !DeadInputWatch::isDead(0.5, 2.9, quiet);
  // The floor lies between the quietest room noise (-60 dBFS) and a whisper (-50 dBFS).
  const double floorDB = 20 * std::log10(double(DeadInputWatch::floor));
  // As linear peaks the bounds are 0.001 and about 0.0032, so a changed floor must stay between
  // them.
  c["floor_between_log_groups"] = floorDB > -60 && floorDB < -50;
  // A fallback needs a known built-in device that differs from the current one. An unknown current
  // device does not rule it out; a missing built-in does.
  c["fallback_only_to_other_builtin"] =
      !DeadInputWatch::fallbackAllowed(7u, 7u) && DeadInputWatch::fallbackAllowed(7u, 9u) &&
      DeadInputWatch::fallbackAllowed(std::nullopt, 9u) && !DeadInputWatch::fallbackAllowed(7u, std::nullopt);
  c["notice_texts"] = DeadInputWatch::warningNotice("OnePlus Buds 3") == "No sound from OnePlus Buds 3" &&
                      DeadInputWatch::endNotice("OnePlus Buds 3") ==
                          "Tavrin heard nothing from OnePlus Buds 3. Check the microphone." &&
                      DeadInputWatch::warningNotice(std::nullopt) == "No sound from your microphone";
  c["end_of_take_only_for_dead_peak"] = DeadInputWatch::deadTake(0.0019f) && DeadInputWatch::deadTake(0) &&
                                       !DeadInputWatch::deadTake(DeadInputWatch::floor) && !DeadInputWatch::deadTake(0.5f);
  const auto& probe = widthProbe();
  const std::string status = "No sound from OnePlus Buds 3";
  // A probe that has been set replaces the design width. The same text is measured twice, so the
  // difference is the glyph's slot alone: 20 points.
  const double without = probe ? probe(status, false) : standInWidth(status, false);
  const double with = probe ? probe(status, true) : standInWidth(status, true);
  c["warning_pill_has_glyph_slot"] = with == without + 20;
}


void restartChecks(Harness& h) {
  auto& c = h.checks;
  const auto a = TapFormat::from(44100, 1);
  const auto b = TapFormat::from(48000, 2);
  c["b61_tap_format_from_hardware"] = a && b && a->sampleRate == 44100 && a->channelCount == 1 &&
                                      int(a->commonFormat) == 1 && !a->interleaved && b->sampleRate == 48000 &&
                                      b->channelCount == 2;
  // A rate without channels gives no format at all, so callers have to handle an empty result.
  c["b61_tap_refused_without_hardware"] = !TapFormat::from(48000, 0);

  // Ready on attempt 3. The first attempt runs without delay, and a wait is announced before
  // attempts 2 and 3, so n attempts cost n - 1 delays.
  auto w3 = h.wait(3, std::nullopt);
  c["b61_wait_succeeds_on_attempt_3"] = w3.result && w3.result->ok() && w3.result->value() == 3 &&
                                        w3.steps == std::vector<int>{1, 2, 3} && w3.waits == std::vector<int>{2, 3} &&
                                        w3.delays == std::vector<double>{0.15, 0.15};
  // Never ready: six attempts with five delays between them, which at 0.15 each come to 0.75
  // seconds before the error is reported.
  auto w6 = h.wait(std::nullopt, std::nullopt);
  c["b61_wait_gives_up_after_6"] = w6.result && !w6.result->ok() &&
                                   w6.result->error().message == "The microphone is still switching" &&
                                   w6.steps == std::vector<int>{1, 2, 3, 4, 5, 6} &&
                                   w6.waits == std::vector<int>{2, 3, 4, 5, 6} && w6.delays.size() == 5;
  // Readiness is set for attempt 5, but the take ends at attempt 2. The result must be the
  // cancellation, not the "still switching" error, and attempt 3 must not run.
  auto wc = h.wait(5, 2);
  c["b61_wait_stops_when_take_ends"] = wc.result && !wc.result->ok() && CaptureRestartCancelled::is(wc.result->error()) &&
                                       wc.steps == std::vector<int>{1, 2};

  const platform::Error E{"VemoInput", 2, "The microphone is still switching"};
  using Outcome = platform::Result<double>;
  // The first success ends the search, so the second candidate is never opened.
  auto t1 = h.candidates({Outcome(44100), Outcome(16000)});
  c["b61_fallback_started_continues_take"] = t1.started == 0 && t1.rate == 44100.0 && t1.tried == std::vector<int>{0} &&
                                             t1.failed.empty();
  // Candidate 0 fails and candidate 1 starts. The failed index stays on record, which tells this
  // outcome from a clean first start.
  auto t2 = h.candidates({Outcome(E), Outcome(16000)});
  c["b61_fallback_failed_returns_to_chosen_with_warning"] =
      t2.started == 1 && t2.tried == std::vector<int>{0, 1} && t2.failed == std::vector<int>{0} &&
      "No sound from " + DeadInputWatch::deviceText("OnePlus Buds 3") == "No sound from OnePlus Buds 3";
  // When the list runs out, the final report carries no index, and every candidate appears as both
  // tried and failed.
  auto t3 = h.candidates({Outcome(E), Outcome(E), Outcome(E)});
  c["b61_fallback_both_fail_is_lost"] = !t3.started && t3.tried == std::vector<int>{0, 1, 2} &&
                                        t3.failed == std::vector<int>{0, 1, 2};

  using EA = EngineWatch::Action;
  EngineWatch ew;
  // The stop is first seen at 10.0, is still tolerated at 10.5 and leads to a restart at 11.2. The
  // restart clears stoppedSince, so the next stop is timed afresh.
  const bool stopped = ew.check(true, false, false, 10.0) == EA::none && ew.check(true, false, false, 10.5) == EA::none &&
                       ew.check(true, false, false, 11.2) == EA::restart;
  c["b61_engine_stopped_restarts"] = stopped && ew.restarts == 1 && !ew.stoppedSince;
  // Either of the two middle flags is enough to make the engine count as fine and to forget an
  // earlier stop.
  const bool fine = ew.check(true, true, false, 20.0) == EA::none && !ew.stoppedSince &&
                    ew.check(true, false, true, 21.0) == EA::none && !ew.stoppedSince;
  c["b61_engine_starting_or_running_is_fine"] = fine && ew.restarts == 1;
  int restarts = 0;
  int giveUps = 0;
  // The same watch goes on with one restart already spent. The calls run from 40.0 to 46.6 and the
  // engine never comes back: two more restarts bring the total to 3, and after that the watch
  // gives up.
  for (int i = 0; i < 12; ++i) {
    const auto action = ew.check(true, false, false, 40.0 + 0.6 * i);
    restarts += action == EA::restart;
    giveUps += action == EA::giveUp;
  }
  c["b61_engine_restarts_bounded"] = restarts == 2 && giveUps >= 1 && ew.restarts == 3;

  SilentInputMemory m;
  // The second silent take of one device within the last five makes it avoided. record() returns
  // the name only on the take that brings this about, so r3 has it and r4 does not, though the
  // device stays avoided.
  const auto r1 = m.record("OnePlus Buds 3", true);
  const auto r2 = m.record("MacBook Pro Microphone", false);
  const auto r3 = m.record("OnePlus Buds 3", true);
  c["b61_two_of_five_avoids"] = !r1 && !r2 && r3 == std::optional<std::string>("OnePlus Buds 3") &&
                               m.avoided == std::optional<std::string>("OnePlus Buds 3");
  const auto r4 = m.record("OnePlus Buds 3", true);
  c["b61_avoid_stays"] = !r4 && m.avoided == std::optional<std::string>("OnePlus Buds 3");
  m.clear();
  c["b61_manual_change_clears"] = m.takes.empty() && !m.avoided;
  SilentInputMemory aged;
  aged.record("Buds", true);
  // Four takes with sound push the first silence out of the last five by the sixth take, leaving
  // one silent take, which is not enough.
  for (int i = 0; i < 4; ++i) aged.record("Buds", false);
  const auto last = aged.record("Buds", true);
  c["b61_old_silence_ages_out"] = !last && !aged.avoided;
  // Two silent takes in a row, but on different devices: silence is counted by name and not
  // summed.
  SilentInputMemory two;
  two.record("Buds", true);
  const auto other = two.record("USB mic", true);
  c["b61_same_device_only"] = !other && !two.avoided;
}

void resolutionChecks(Harness& h) {
  auto& c = h.checks;
  h.bluetoothSwitch = false;
  // The fields of a resolution are UID, device id, name, source and whether the chosen device was
  // missing. An empty UID means that the system default is followed. This result is used again for
  // candB below.
  const auto chosen = h.resolve("USB:input", plainList, 7u);
  c["b62_resolve_chosen_connected"] = chosen == Res{"USB:input", 9u, "USB Mic", Src::chosen, false};
  // shortList lacks the USB device, so the default is used, and the last field records that the
  // choice could not be met.
  c["b62_resolve_chosen_missing_uses_default"] =
      h.resolve("USB:input", shortList, 7u) == Res{"", 7u, "OnePlus Buds 3", Src::systemDefault, true};
  const auto defA = h.resolve("", plainList, 7u);
  // With neither devices nor a default, the result has no id and an empty UID.
  const auto defB = h.resolve("", emptyList, std::nullopt);
  c["b62_resolve_default"] = defA.uid.empty() && defA.deviceID == 7u && defA.source == Src::systemDefault &&
                             !defA.chosenMissing && !defB.deviceID && defB.uid.empty();
  SilentInputMemory memory;
  // Two silent takes are needed before the memory avoids the Buds; one would leave avA on device
  // 7.
  memory.record("OnePlus Buds 3", true);
  memory.record("OnePlus Buds 3", true);
  const auto avA = h.resolve("", plainList, 7u, {}, memory);
  const auto avB = h.resolve("", plainList, 7u, {7});
  // The default is the built-in microphone itself and it is avoided, so there is nothing better to
  // move to and it stays the default.
  const auto avC = h.resolve("", plainList, 3u, {3});
  c["b62_resolve_avoided_session_and_take"] = avA.uid == "BuiltInMic" && avA.deviceID == 3u &&
                                              avA.source == Src::avoided && avB.uid == "BuiltInMic" &&
                                              avB.deviceID == 3u && avB.source == Src::avoided &&
                                              avC.source == Src::systemDefault;
  c["b62_resolve_chosen_back_when_reconnected"] = h.resolve("USB:input", plainList, 7u).deviceID == 9u &&
                                                  h.resolve("USB:input", shortList, 7u).deviceID == 7u;
  // Candidates run from the resolved device to the built-in one and then the default, each device
  // once. avB already is the built-in, which gives 3, 7; the USB choice gives 9, 3, 7.
  const auto candA = Res::candidates(avB, "", plainList, 7u, false);
  const auto candB = Res::candidates(chosen, "USB:input", plainList, 7u, false);
  c["b62_candidates_order_unique"] = ids(candA) == std::vector<std::uint32_t>{3, 7} && candA.front().uid == "BuiltInMic" &&
                                     ids(candB) == std::vector<std::uint32_t>{9, 3, 7};

  h.bluetoothSwitch = true;
  const auto bt = h.resolve("", btList, 7u);
  c["b63_bluetooth_default_uses_builtin"] =
      bt == Res{"BuiltInMic", 3u, "MacBook Pro Microphone", Src::builtInOverBluetooth, false} &&
      Res::rawValue(bt.source) == "builtin-over-bluetooth";
  h.bluetoothSwitch = false;
  const auto off = h.resolve("", btList, 7u);
  c["b63_switch_off_keeps_bluetooth"] = off.uid.empty() && off.deviceID == 7u && off.source == Src::systemDefault;
  h.bluetoothSwitch = true;
  // None of these three defaults is a Bluetooth device. The switch is flipped between the two
  // rounds because the results have to match with it on and off.
  const auto a1 = h.resolve("", btList, 9u);
  const auto b1 = h.resolve("", btList, 3u);
  const auto c1 = h.resolve("", plainList, 7u);
  h.bluetoothSwitch = false;
  const auto a2 = h.resolve("", btList, 9u);
  const auto c2 = h.resolve("", plainList, 7u);
  h.bluetoothSwitch = true;
  c["b63_default_not_bluetooth_unchanged"] = a1 == a2 && a1.deviceID == 9u && b1.source == Src::systemDefault && c1 == c2;
  // An explicit choice outranks the switch, even when the chosen Bluetooth device is the system
  // default as well.
  const auto chA = h.resolve("Buds:input", btList, 3u);
  const auto chB = h.resolve("Buds:input", btList, 7u);
  c["b63_chosen_bluetooth_respected"] = chA.uid == "Buds:input" && chA.deviceID == 7u && chA.source == Src::chosen &&
                                        chB.source == Src::chosen;
  // A missing choice falls back to the default, and the Bluetooth rule then applies to it: 7
  // becomes 3, with chosenMissing still set.
  const auto miss = h.resolve(missingUID, btList, 7u);
  c["b63_chosen_missing_counts_as_default"] = miss.deviceID == 3u && miss.source == Src::builtInOverBluetooth &&
                                              miss.chosenMissing;
  // Without a built-in microphone in the list there is nothing to switch to, so the Bluetooth
  // default stays.
  c["b63_no_builtin_unchanged"] = h.resolve("", noBuiltInList, 7u).deviceID == 7u &&
                                  h.resolve("", noBuiltInList, 7u).source == Src::systemDefault &&
                                  h.resolve("", budsOnlyList, 7u).uid.empty();

  // Uses the machine's own devices and stops after the first built-in one. On a machine without
  // one the check is absent from the report rather than failed.
  for (const auto& device : MicrophoneChoice::inputDevices()) {
    if (!device.builtIn) continue;
    bool ok = false;
    try {
      // The unit is opened and inspected but must not be running. A throw from here becomes a
      // failed check, so it cannot end the whole self-test.
      auto unit = HALInputCapture::open(device.id);
      ok = unit && unit->deviceID() == device.id && int(unit->format().commonFormat) == 1 &&
           !unit->format().interleaved && unit->format().sampleRate > 0 && !unit->isRunning();
    } catch (...) {
      ok = false;
    }
    c["b64_device_unit_opens_unstarted"] = ok;
    break;
  }

  SilentInputMemory builtInDead;
  builtInDead.record("MacBook Pro Microphone", true);
  builtInDead.record("MacBook Pro Microphone", true);
  // Avoidance against the Bluetooth rule: a built-in avoided by id (x1) or by name (x2) leaves the
  // Bluetooth default in place. With the Bluetooth device avoided (x3) both rules point to the
  // built-in, so either source is accepted. With both avoided (x4) the switch must make no
  // difference.
  const auto x1 = h.resolve("", btList, 7u, {3});
  const auto x2 = h.resolve("", btList, 7u, {}, builtInDead);
  const auto x3 = h.resolve("", btList, 7u, {7});
  const auto x4on = h.resolve("", btList, 7u, {3, 7});
  h.bluetoothSwitch = false;
  const auto x4off = h.resolve("", btList, 7u, {3, 7});
  h.bluetoothSwitch = true;
  c["b63_avoidance_composes"] = x1.deviceID == 7u && x1.source == Src::systemDefault && x2.deviceID == 7u &&
                                x2.uid.empty() && x3.deviceID == 3u &&
                                (x3.source == Src::avoided || x3.source == Src::builtInOverBluetooth) && x4on == x4off;
  // The built-in comes first because the resolution already picked it; the Bluetooth default
  // follows as the second try.
  const auto cands = Res::candidates(bt, "", btList, 7u, true);
  c["b63_candidates_builtin_then_bluetooth"] = ids(cands) == std::vector<std::uint32_t>{3, 7} &&
                                               cands.front().source == Src::builtInOverBluetooth;
  h.bluetoothSwitch = false;
}

void debounceChecks(Harness& h) {
  auto& c = h.checks;
  InputChangeDebounce d;
  const std::vector<std::pair<double, InputSignal>> script = {
      {0.0, InputSignal::defaultInput}, {0.05, InputSignal::list}, {0.12, InputSignal::config}, {0.2, InputSignal::list}};
  std::vector<std::pair<double, int>> firings;
  // Every signal gets its own timer and token. All signals can be given before any firing, because
  // the last one, at 0.2, comes before the first timer is due at 0.3.
  for (const auto& [t, reason] : script) firings.push_back({t + InputChangeDebounce::delay, d.signal(reason)});
  std::stable_sort(firings.begin(), firings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<InputSignal, int>> kept;
  for (const auto& f : firings) {
    // Only the newest token yields a result. It carries the last reason, config, and the count of
    // all four signals; the older timers find themselves superseded.
    if (auto r = d.fire(f.second)) kept.push_back(*r);
  }
  c["b62_debounce_coalesces_4_into_1"] = kept.size() == 1 && kept[0].first == InputSignal::config &&
                                         kept[0].second == 4 && std::abs(firings.back().first - 0.5) < 1e-9 &&
                                         !d.pending();
  const int t = d.signal(InputSignal::dead);
  // An outdated token must neither fire nor clear what is pending. The count of 1 below shows that
  // counting starts again after a firing.
  const bool early = !d.fire(t - 1) && d.pending();
  const auto fired = d.fire(t);
  c["b62_debounce_supersedes_and_rearms"] = early && fired && fired->first == InputSignal::dead && fired->second == 1;
  d.signal(InputSignal::dead);
  const int t2 = d.token;
  // The token was valid before the reset, so an empty result afterwards shows that the reset
  // itself dropped it.
  d.reset();
  c["b62_debounce_reset_drops_pending"] = !d.fire(t2) && !d.pending();

  using D = InputSwitchPolicy::Decision;
  // The simulated take starts on device 7, so USB, id 9, is a real change. At 60.0 the Buds are
  // one again, because device 9 is being captured by then.
  const auto d10 = h.change(10.0, usbFx, plainList);
  c["b62_mid_take_change_at_10s_continues"] = d10 == D::restart && !h.ended && h.capturedID == 9;
  const auto d60 = h.change(60.0, budsFx, plainList);
  c["b62_mid_take_change_at_60s_continues"] = d60 == D::restart && !h.ended && h.capturedID == 7 && h.switches == 2;

  const auto D0 = Res::resolve("", plainList, 7u, false, nullptr);
  const auto U = Res::resolve("USB:input", plainList, 7u, false, nullptr);
  // D0 follows the default, device 7, which is already running, so nothing has to happen. With the
  // engine stopped and no start under way, the same target needs a restart.
  c["b62_same_input_running_keeps"] = InputSwitchPolicy::decide(D0, 7u, "", true, std::nullopt, 0) == D::keep;
  c["b62_engine_stopped_restarts_same_input"] =
      InputSwitchPolicy::decide(D0, 7u, "", false, std::nullopt, 0) == D::restart;
  // A start is under way for the empty UID, the default. D0 wants just that, so it keeps, although
  // device 3 is the one recorded; U wants the USB device and must restart.
  c["b62_start_in_flight_to_target_keeps"] =
      InputSwitchPolicy::decide(D0, 3u, "", false, std::string(""), 0) == D::keep &&
      InputSwitchPolicy::decide(U, 7u, "", false, std::string(""), 0) == D::restart;
  std::vector<D> decisions;
  int counted = 0;
  // Each round asks for the device that is not running, so every round is a real change. Only
  // restarts are counted: rounds 0 to 7 restart, and round 8 meets a count of 8 and is refused.
  for (int i = 0; i < 10; ++i) {
    const bool even = i % 2 == 0;
    const auto decision = InputSwitchPolicy::decide(even ? U : D0, even ? 7u : 9u, "", true, std::nullopt, counted);
    decisions.push_back(decision);
    counted += decision == D::restart;
  }
  bool firstEight = true;
  for (int i = 0; i < 8; ++i) firstEight = firstEight && decisions[std::size_t(i)] == D::restart;
  c["b62_ping_pong_bound_8"] = firstEight && decisions[8] == D::tooMany && counted == 8;

  const std::string warning = DeadInputWatch::warningNotice("OnePlus Buds 3");
  const std::string end = DeadInputWatch::endNotice("OnePlus Buds 3");
  // Neither dead-input text may contain one of these fragments, and notice(false, ...) must give
  // no text, with or without a device name.
  bool clean = true;
  for (const char* banned : {"using", "keeps going silent", "·"}) {
    clean = clean && warning.find(banned) == std::string::npos && end.find(banned) == std::string::npos;
  }
  c["b62_no_switch_notice_reachable"] = !InputSwitchPolicy::notice(false, "OnePlus Buds 3") &&
                                        !InputSwitchPolicy::notice(false, std::nullopt) && clean &&
                                        warning == "No sound from OnePlus Buds 3" &&
                                        end == "Tavrin heard nothing from OnePlus Buds 3. Check the microphone.";
}

void listenerChecks(Harness& h) {
  auto& c = h.checks;
  using Record = std::vector<std::pair<std::uint32_t, void*>>;
  Record added, removed;
  std::vector<InputSignal> signals;
  {
    // The two functions record the selector and the client pointer and report success, so nothing
    // is registered with Core Audio.
    SystemInputListener listener(
        [&](std::uint32_t s, PropertyListenerProc, void* client) {
          added.push_back({s, client});
          return OSStatus(0);
        },
        [&](std::uint32_t s, PropertyListenerProc, void* client) {
          removed.push_back({s, client});
          return OSStatus(0);
        });
    const int first = listener.install([&](InputSignal s) { signals.push_back(s); });
    // A repeated install reports the two existing registrations but must add none. A second set
    // would also double the signals below.
    const int second = listener.install([&](InputSignal s) { signals.push_back(s); });
    const PropertyAddress changed[2] = {{kAudioHardwarePropertyDefaultInputDevice}, {kAudioHardwarePropertyDevices}};
    // Calls the callback directly, with two changed properties in one call and the listener as the
    // client pointer.
    SystemInputListener::proc(kAudioObjectSystemObject, 2, changed, &listener);
    // The condition never holds, so the loop turns for the full 0.05 seconds. Signals handed to
    // the main loop can arrive in that time, before the listeners are removed.
    RunLoop::main().runUntil([] { return false; }, 0.05);
    listener.removeAll();
    // A notice that arrives after removal must be dropped, so `signals` still holds exactly two
    // entries.
    listener.deliver({kAudioHardwarePropertyDevices});
    bool clients = true;
    for (const auto& r : {added, removed}) {
      // Core Audio removes a listener only when procedure and client match those it was added
      // with, so both lists must carry the same pointer.
      for (const auto& e : r) clients = clients && e.second == &listener;
    }
    auto selectors = [](const Record& r) {
      std::vector<std::uint32_t> s;
      for (const auto& e : r) s.push_back(e.first);
      return s;
    };
    const std::vector<std::uint32_t> order = {kAudioHardwarePropertyDefaultInputDevice, kAudioHardwarePropertyDevices};
    c["b62_listeners_installed_once_and_removed"] =
        first == 2 && second == 2 && added.size() == 2 && removed.size() == 2 && listener.registered().empty() &&
        selectors(added) == order && selectors(removed) == order && clients &&
        signals == std::vector<InputSignal>{InputSignal::defaultInput, InputSignal::list};
  }
  // Every registration fails here, so install must report zero and keep no selector as registered.
  SystemInputListener failing([](std::uint32_t, PropertyListenerProc, void*) { return kAudioHardwareUnknownPropertyError; },
                              [](std::uint32_t, PropertyListenerProc, void*) { return OSStatus(0); });
  const int count = failing.install([](InputSignal) {});
  c["b62_listener_failure_reported"] = count == 0 && failing.registered().empty();
}

}  // namespace

// Takes effect only for runs that start afterwards. An empty probe brings back the design width.
void setIndicatorWidthProbe(IndicatorWidthProbe probe) { widthProbe() = std::move(probe); }

bool meterSelftest(std::ostream& out) {
  Harness h;
  meterChecks(h);
  deadInputChecks(h);
  restartChecks(h);
  resolutionChecks(h);
  debounceChecks(h);
  listenerChecks(h);
  bool passed = true;
  // The report is built once all groups have run, so a failed check does not hide the results of
  // later ones.
  Json checks = Json::object();
  for (const auto& [name, ok] : h.checks) {
    passed = passed && ok;
    checks[name] = ok;
  }
  Json report = Json::object();
  report["passed"] = passed;
  report["checks"] = checks;
  report["microphoneOpened"] = false;
  out << dumpJson(report, kJsonCompactSorted) << "\n";
  out.flush();
  return passed;
}

bool meterSelftest() { return meterSelftest(std::cout); }

}  // namespace tavrin
