// The rules a capture restart and an input switch run on: FormatWait (a
// bounded retry for a device to offer a usable format: 6 tries, 0.15 s
// apart), CaptureRestartCancelled (a restart overtaken by another or by the
// end of the take; never logged or shown), CaptureCandidates (try inputs in
// order until one starts) and InputSwitchPolicy (keep, move or give up).
// Outcomes are platform::Result values.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/input_resolution.h"
#include "foundation/errors.h"
#include "platform/result.h"

namespace tavrin {

// A restart overtaken by another or by the end of the take: an error of its
// own domain that ends the wait and is never logged or shown.
struct CaptureRestartCancelled {
  static constexpr const char* domain = "VemoCaptureRestart";
  static platform::Error error() { return {domain, 1, "capture restart cancelled"}; }
  static bool is(const platform::Error& error) { return error.domain == domain; }
};

struct FormatWait {
  static constexpr int attempts = 6;
  static constexpr double interval = 0.15;
  static constexpr const char* gaveUp = "The microphone is still switching";

  // Each step returns a value (done), nothing (try again after `delay`) or an
  // error (done with it). A step that throws ends the wait with its error: steps
  // call device code that reports by throwing.
  template <typename T>
  static void run(int attemptCount, double delay,
                  std::function<void(double, std::function<void()>)> schedule,
                  std::function<platform::Result<std::optional<T>>(int)> step, std::function<void(int)> waiting,
                  std::function<void(platform::Result<T>)> done, int attempt = 1) {
    auto value = attemptStep(step, attempt);
    if (!value) {
      done(value.error());
      return;
    }
    if (*value) {
      done(std::move(**value));
      return;
    }
    if (attempt < attemptCount) {
      waiting(attempt + 1);
      schedule(delay, [=] { run<T>(attemptCount, delay, schedule, step, waiting, done, attempt + 1); });
      return;
    }
    done(platform::Error{"VemoInput", 2, gaveUp});
  }

 private:
  template <typename T>
  static platform::Result<std::optional<T>> attemptStep(
      const std::function<platform::Result<std::optional<T>>(int)>& step, int attempt) {
    try {
      return step(attempt);
    } catch (const std::exception& error) {
      return errorOf(error);
    }
  }
};

struct CaptureCandidates {
  template <typename C>
  static void run(const std::vector<C>& candidates,
                  std::function<void(const C&, std::function<void(platform::Result<double>)>)> restart,
                  std::function<void(int, const platform::Error&)> failed,
                  std::function<void(std::optional<int>, std::optional<double>)> done, int index = 0) {
    if (index >= int(candidates.size())) {
      done(std::nullopt, std::nullopt);
      return;
    }
    restart(candidates[std::size_t(index)], [=](platform::Result<double> outcome) {
      if (outcome.ok()) {
        done(index, *outcome);
        return;
      }
      failed(index, outcome.error());
      if (index + 1 >= int(candidates.size())) {
        done(std::nullopt, std::nullopt);
        return;
      }
      run<C>(candidates, restart, failed, done, index + 1);
    });
  }
};

struct InputSwitchPolicy {
  enum class Decision { keep, restart, tooMany };
  static constexpr int maxSwitches = 8;
  static Decision decide(const InputResolution& target, std::optional<std::uint32_t> capturedID,
                         const std::string& capturedUID, bool running,
                         const std::optional<std::string>& startingUID, int switches);
  static std::optional<std::string> notice(bool startedOnDeadInput, const std::optional<std::string>& name);
  static std::string actionName(Decision decision);
};

}  // namespace tavrin
