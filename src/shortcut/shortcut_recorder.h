// ShortcutRecorder: the state machine that records a new dictation shortcut
// from the key events of the settings window. Listening, it captures a lone
// modifier tap (on release, only when no other typing modifier was held) or a
// key with or without modifiers (on key-down), and refuses what validation
// refuses, with the backup shortcut reserved. Captured, it waits for Use this,
// Record again or Esc. Pure value code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shortcut/shortcut_matcher.h"
#include "shortcut/shortcut_spec.h"

namespace tavrin {

struct ShortcutRecorder {
  struct Phase {
    enum class Kind { idle, listening, captured };
    Kind kind = Kind::idle;
    std::optional<ShortcutSpec> spec;  // set only when captured

    static Phase idle() { return {}; }
    static Phase listening() { return {Kind::listening, std::nullopt}; }
    static Phase captured(ShortcutSpec spec) { return {Kind::captured, spec}; }
    bool operator==(const Phase&) const = default;
  };

  struct Result {
    enum class Kind { captured, refused, none, cancelled };
    Kind kind = Kind::none;
    std::optional<ShortcutSpec> spec;  // captured
    std::string reason;                // refused

    static Result none() { return {}; }
    static Result cancelled() { return {Kind::cancelled, std::nullopt, {}}; }
    static Result captured(ShortcutSpec spec) { return {Kind::captured, spec, {}}; }
    static Result refused(std::string why) { return {Kind::refused, std::nullopt, std::move(why)}; }
    bool operator==(const Result&) const = default;
  };

  Phase phase;
  std::optional<std::string> reason;
  std::optional<ReservedCombo> reserved;
  std::optional<std::uint16_t> pending;

  bool isActive() const { return phase.kind != Phase::Kind::idle; }
  bool isListening() const { return phase.kind == Phase::Kind::listening; }
  std::optional<ShortcutSpec> captured() const { return phase.spec; }

  void start();
  void again() { start(); }
  void cancel();
  // The captured spec, after which the recorder is idle; nothing (and no change) otherwise.
  std::optional<ShortcutSpec> use();

  Result feed(const ShortcutEvent& event);

 private:
  Result feedListening(const ShortcutEvent& event);
  Result judge(const ShortcutSpec& candidate);
};

}  // namespace tavrin
