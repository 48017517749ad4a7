// The rules a capture restart and an input switch run on: FormatWait (a
// bounded retry for a device to offer a usable format: 6 tries, 0.15 s
// apart), CaptureRestartCancelled (a restart overtaken by another or by the
// end of the take; never logged or shown), CaptureCandidates (try inputs in
// order until one starts) and InputSwitchPolicy (keep, move or give up).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "capture/input_resolution.h"
#include "foundation/errors.h"

namespace tavrin {

struct CaptureRestartCancelled : std::exception {
  const char* what() const noexcept override { return "capture restart cancelled"; }
};

// A value or an error.
template <typename T>
struct Outcome {
  std::optional<T> value;
  std::exception_ptr error;
  static Outcome success(T v) { return {std::move(v), nullptr}; }
  static Outcome failure(std::exception_ptr e) { return {std::nullopt, std::move(e)}; }
  bool ok() const { return value.has_value(); }
};

// The error's sentence (a DomainError's description, else what()).
std::string errorDescription(const std::exception_ptr& error);

struct FormatWait {
  static constexpr int attempts = 6;
  static constexpr double interval = 0.15;
  static constexpr const char* gaveUp = "The microphone is still switching";

  template <typename T>
  static void run(int attemptCount, double delay,
                  std::function<void(double, std::function<void()>)> schedule,
                  std::function<std::optional<T>(int)> step, std::function<void(int)> waiting,
                  std::function<void(Outcome<T>)> done, int attempt = 1) {
    std::optional<T> value;
    try {
      value = step(attempt);
    } catch (...) {
      done(Outcome<T>::failure(std::current_exception()));
      return;
    }
    if (value) {
      done(Outcome<T>::success(std::move(*value)));
      return;
    }
    if (attempt < attemptCount) {
      waiting(attempt + 1);
      schedule(delay, [=] { run<T>(attemptCount, delay, schedule, step, waiting, done, attempt + 1); });
      return;
    }
    done(Outcome<T>::failure(std::make_exception_ptr(DomainError("VemoInput", 2, gaveUp))));
  }
};

struct CaptureCandidates {
  template <typename C>
  static void run(const std::vector<C>& candidates,
                  std::function<void(const C&, std::function<void(Outcome<double>)>)> restart,
                  std::function<void(int, std::exception_ptr)> failed,
                  std::function<void(std::optional<int>, std::optional<double>)> done, int index = 0) {
    if (index >= int(candidates.size())) {
      done(std::nullopt, std::nullopt);
      return;
    }
    restart(candidates[std::size_t(index)], [=](Outcome<double> outcome) {
      if (outcome.ok()) {
        done(index, *outcome.value);
        return;
      }
      failed(index, outcome.error);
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
