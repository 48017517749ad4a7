// Runs of the real `tavrin` executable on the stand-in desktop, each in a
// private home: the user's folder below it, the stand-in engine (its real
// recogniser, or a script of answers) in "config.json", optional text rules,
// and `launch`, which runs the program to its scripted end with a cleared
// environment and keeps its output in "out.txt" and "err.txt".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/standard_places.h"
#include "support/temp_dir.h"
#include "support/build_paths.h"

namespace tavrin::testing {


// Lower-case words, punctuation dropped.
inline std::vector<std::string> words(const std::string& text) {
  std::string plain;
  for (unsigned char c : text) plain += std::isalnum(c) ? char(std::tolower(c)) : ' ';
  std::istringstream in(plain);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

inline std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

// The text of `textFile` spoken by festival's HTS voice into `wav`; true when it worked.
inline bool speak(const std::filesystem::path& textFile, const std::filesystem::path& wav) {
  const std::string command =
      "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o " + shellQuoted(wav) + " " + shellQuoted(textFile);
  return std::system(command.c_str()) == 0;
}

class TavrinRunFixture : public ::testing::Test {
 protected:
  enum class Recogniser { real, script };

  std::filesystem::path user() const { return home_ / "user"; }
  // The run's places: the XDG defaults under the user's home unless `xdg_` moves them.
  platform::StandardPlaces places() const { return platform::StandardPlaces(user(), xdg_); }
  std::filesystem::path data() const { return places().folder(platform::StandardPlace::applicationData); }
  std::filesystem::path logFile() const { return places().folder(platform::StandardPlace::logs) / "vemovantle.log"; }
  std::filesystem::path preferencesFile() const {
    return places().folder(platform::StandardPlace::preferences) / "com.vemo.zavavazarodivu.json";
  }
  std::string log() const { return readFile(logFile()); }
  std::filesystem::path config() const { return home_ / "config.json"; }

  // The stand-in engine in the sandbox; with a script it answers with its lines (`scriptLines`).
  void useEngine(Recogniser recogniser, const std::string& scriptLines = "") {
    std::string json = R"({"project_root": ")" + (buildDir() / "engine").string() + "\"";
    if (recogniser == Recogniser::script) {
      writeFile(home_ / "script.txt", scriptLines);
      writeFile(home_ / "engine.json",
                R"({"recognizer": "script", "script": ")" + (home_ / "script.txt").string() + "\"}");
      json += R"(, "engine_config": ")" + (home_ / "engine.json").string() + "\"";
    }
    writeFile(config(), json + R"(, "sandbox": ")" + (buildDir() / "tavrin-sandbox").string() + "\"}");
  }

  // Text rules and history on, punctuation off, and the rule "tavrin" -> "Tavrin".
  void useTextRules() {
    writeFile(preferencesFile(),
              R"({"textRulesEnabled": true, "historyEnabled": true, "punctuationEnabled": false})");
    writeFile(data() / "Text Preferences/replacements.json",
              R"({"version": 1, "rules": [{"source": "tavrin", "target": "Tavrin"}]})");
  }

  // Runs `tavrin` with `flags` on the desktop file `desktop` (in the home) to
  // its end; `environment` adds "NAME=<quoted value>" entries. Its exit status.
  int launch(const std::string& desktop, const std::vector<std::string>& environment = {},
             const std::string& flags = "", int timeoutSeconds = 120) {
    std::string command = "cd " + shellQuoted(home_.path()) + " && timeout " + std::to_string(timeoutSeconds) +
                          " env -i HOME=" + shellQuoted(user()) + " PATH=/usr/bin:/bin TMPDIR=" + shellQuoted(home_.path()) +
                          " TAVRIN_DESKTOP=" + shellQuoted(home_ / desktop);
    for (const auto& [name, value] : xdg_) command += " " + name + "=" + shellQuoted(value);
    for (const std::string& entry : environment) command += " " + entry;
    command += " " + shellQuoted(program_) + (flags.empty() ? "" : " " + flags) + " > out.txt 2> err.txt";
    return std::system(command.c_str());
  }
  std::string configEntry() const { return "VEMO_DICTATION_CONFIG=" + shellQuoted(config()); }
  std::string output() const { return readFile(home_ / "out.txt"); }
  std::string errors() const { return readFile(home_ / "err.txt"); }

  TempDir home_;
  // The executable `launch` runs: the build's own unless a test lays out another.
  std::filesystem::path program_ = buildDir() / "tavrin";
  // XDG variables the runs get (none: the defaults).
  platform::StandardPlaces::Variables xdg_;
};

}  // namespace tavrin::testing
