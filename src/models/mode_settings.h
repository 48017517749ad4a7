// ModeSettings: the modes of the on-device language model ("default" and
// "prompt", with "Tidy my words"), the output language of Prompt mode, and
// the block of model fields every transcription request carries. Without a
// configured model there are no modes: every take is "default" and requests
// carry none of these fields; a calibration take carries none either.
// `addGemmaFields` is a pure function of `ModelFieldInputs`. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "platform/preferences.h"

namespace tavrin {

struct ModelFieldInputs {
  bool configured = false;        // the on-device model is configured
  bool calibrationActive = false;
  std::vector<std::string> wordPacks;
  std::vector<std::string> names;  // the vocabulary's names
  std::string style = "default";   // the effective mode
  bool tidy = false;
  std::string writeIn;
  std::string skillsDir;
  bool codeApp = false;
  bool clarify = false;
};

class ModeSettings {
 public:
  // `configured`: whether the on-device model is configured (read afresh).
  ModeSettings(platform::Preferences& preferences, std::function<bool()> configured)
      : preferences_(preferences), configured_(std::move(configured)) {}

  static const std::vector<std::pair<std::string, std::string>>& styles();
  static const std::vector<std::pair<std::string, std::string>>& writeInChoices();

  std::string dictationStyle() const;
  std::string styleName() const;
  std::string requestStyle(bool codeApp) const;
  bool tidyWords() const;
  std::string writeIn() const;

  // Each stores a valid, changed value and answers whether it did; the
  // settings gate and the log are the caller's.
  bool setStyle(const std::optional<platform::Json>& representedObject);
  bool toggleTidyWords();
  bool setWriteIn(const std::string& id);

  static void applyModeFields(platform::Json& request, const std::string& style, bool tidy,
                              const std::string& writeIn, const std::string& skillsDir, bool codeApp);
  static void addGemmaFields(platform::Json& request, const ModelFieldInputs& inputs);

 private:
  bool configured() const { return configured_ && configured_(); }

  platform::Preferences& preferences_;
  std::function<bool()> configured_;
};

}  // namespace tavrin
