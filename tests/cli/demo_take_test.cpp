// The demo of scripts/run end to end: the sentence of examples/hello-take.txt,
// spoken by festival's HTS voice, is the stand-in microphone of
// examples/hello-take.json; the sandboxed stand-in engine recognises it with
// its real recogniser and the front application receives its words, and
// nothing after them (the microphone plays the file once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built executable once as a child process and judges it only by what it leaves on disk.
// The build and source folders come from the environment. Speech is synthesised into a temporary
// home that also holds the copied desktop script and a generated config. The program then runs
// there, and the last non-empty line of its output is parsed as JSON, whose received text is
// compared word by word with the spoken sentence.
fs::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? fs::path(value) : fs::path();
}

// Single quotes keep spaces and dollar signs literal in the shell, so a path must not itself
// contain a single quote.
std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Lower-case words, punctuation dropped.
std::vector<std::string> words(const std::string& text) {
  std::string plain;
  // The unsigned loop variable matters: std::isalnum is undefined for negative values. Punctuation
  // becomes a space, so "don't" splits into "don" and "t" on both sides of a comparison.
  for (unsigned char c : text) plain += std::isalnum(c) ? char(std::tolower(c)) : ' ';
  std::istringstream in(plain);
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

TEST(DemoTakeTest, TheSpokenSentenceArrivesWordForWordAndNothingAfterIt) {
  const fs::path build = fromEnvironment("TAVRIN_BUILD_DIR");
  const fs::path source = fromEnvironment("TAVRIN_SOURCE_DIR");
  ASSERT_TRUE(fs::exists(build / "tavrin")) << "no executable in " << build;
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  TempDir home;
  fs::copy_file(source / "examples/hello-take.json", home / "hello-take.json");
  const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o " + quoted(home / "hello-take.wav") +
                            " " + quoted(source / "examples/hello-take.txt");
  ASSERT_EQ(std::system(speak.c_str()), 0);
  writeFile(home / "config.json", R"({"project_root": ")" + (build / "engine").string() + R"(", "sandbox": ")" +
                                      (build / "tavrin-sandbox").string() + "\"}");

  // env -i passes on only the variables listed here, and the cd makes out.txt and err.txt land in
  // the temporary home. A hang ends after 120 seconds with a nonzero status.
  const std::string command = "cd " + quoted(home.path()) + " && timeout 120 env -i HOME=" + quoted(home / "user") +
                              " PATH=/usr/bin:/bin TMPDIR=" + quoted(home.path()) +
                              " TAVRIN_DESKTOP=" + quoted(home / "hello-take.json") +
                              " VEMO_DICTATION_CONFIG=" + quoted(home / "config.json") + " " +
                              quoted(build / "tavrin") + " > out.txt 2> err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(home / "err.txt");
  // With exceptions off, unparsable or empty output gives a discarded value, which the next
  // assertion reports together with the program's error output.
  const auto result = nlohmann::json::parse(lastLine(readFile(home / "out.txt")), nullptr, false);
  ASSERT_TRUE(result.is_object()) << readFile(home / "err.txt");
  EXPECT_EQ(result.value("front_app", ""), "com.example.notes");
  EXPECT_EQ(words(result.value("received", "")), words(readFile(source / "examples/hello-take.txt")))
      << result.dump();
}

}  // namespace
}  // namespace tavrin::testing
