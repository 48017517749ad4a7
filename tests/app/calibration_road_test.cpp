// "--arm-calibration" on the stand-in desktop: the executable arms one sample
// at launch, the scripted taps record the spoken sentence, the sandboxed
// stand-in engine transcribes it twice (detection, then the chosen Tamil) and
// the sample stays in a private folder; nothing is pasted.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "support/temp_dir.h"
#include "support/build_paths.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// The program's result is read from the last line of its output that is not empty, so earlier
// lines and a trailing newline do no harm. Text without such a line gives "".
std::string lastLine(const std::string& text) {
  std::istringstream lines(text);
  std::string last;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) last = line;
  }
  return last;
}

// Returns the permission bits together with set-id and sticky bits, so an extra bit also fails a
// comparison with 0600 or 0700. A path that cannot be read gives 0, which fails them too.
unsigned mode(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(CalibrationRoadTest, TheArmedLaunchKeepsAPrivateSampleWithTwoPassesAndPastesNothing) {
  const fs::path build = fromEnvironment("TAVRIN_BUILD_DIR");
  const fs::path source = fromEnvironment("TAVRIN_SOURCE_DIR");
  ASSERT_TRUE(fs::exists(build / "tavrin")) << "no executable in " << build;
  // `command -v` exits with 0 only when the shell finds the tool, so a missing one is reported
  // here and not as a failed recording later.
  ASSERT_EQ(std::system("command -v text2wave >/dev/null 2>&1"), 0) << "festival is not installed";
  TempDir home;
  // The demo's desktop, but a calibration take types nothing by design.
  auto desktop = nlohmann::json::parse(readFile(source / "examples/hello-take.json"));
  desktop["finish"]["expectText"] = false;
  writeFile(home / "hello-take.json", desktop.dump());
  // Festival renders the example sentence to a wave file beside the desktop script, in the folder
  // the program is later started from.
  const std::string speak = "text2wave -eval '(voice_cmu_us_slt_arctic_hts)' -o " + shellQuoted(home / "hello-take.wav") +
                            " " + shellQuoted(source / "examples/hello-take.txt");
  ASSERT_EQ(std::system(speak.c_str()), 0);
  writeFile(home / "config.json", R"({"project_root": ")" + (build / "engine").string() + R"(", "sandbox": ")" +
                                      (build / "tavrin-sandbox").string() + "\"}");
  // The user dictates in Tamil.
  const fs::path user = home / "user";
  // This setting decides the second pass: the "ta" expected below in the file names and in
  // `requestedLanguage`.
  writeFile(user / ".config/tavrin/com.vemo.zavavazarodivu.json", R"({"language": "ta"})");

  // `env -i` clears the environment, so the program gets only the variables listed here and the
  // developer's own settings cannot leak in. `timeout` ends a hung run after 120 seconds with a
  // non-zero status, which fails the assertion below.
  const std::string command = "cd " + shellQuoted(home.path()) + " && timeout 120 env -i HOME=" + shellQuoted(user) +
                              " PATH=/usr/bin:/bin TMPDIR=" + shellQuoted(home.path()) +
                              " TAVRIN_DESKTOP=" + shellQuoted(home / "hello-take.json") +
                              " VEMO_DICTATION_CONFIG=" + shellQuoted(home / "config.json") + " " +
                              shellQuoted(build / "tavrin") + " --arm-calibration > out.txt 2> err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << readFile(home / "err.txt");
  // With `false` as the last argument the parser does not throw; bad text gives a value that is
  // not an object, and the next line then prints the error output.
  const auto result = nlohmann::json::parse(lastLine(readFile(home / "out.txt")), nullptr, false);
  ASSERT_TRUE(result.is_object()) << readFile(home / "err.txt");
  // The default "?" tells a missing key from an empty text: only a `received` that is present and
  // empty passes.
  EXPECT_EQ(result.value("received", "?"), "") << "a calibration take pastes nothing";
  EXPECT_EQ(result.value("pasteboard", ""), "kept before");

  const fs::path root = user / ".local/share/tavrin/calibration";
  ASSERT_TRUE(fs::is_directory(root)) << readFile(home / "err.txt");
  EXPECT_EQ(mode(root), 0700u);
  std::vector<fs::path> samples;
  for (const auto& entry : fs::directory_iterator(root)) samples.push_back(entry.path());
  // Exactly one sample must exist before `front()` is used, and a second would mean that more than
  // one take was kept.
  ASSERT_EQ(samples.size(), 1u);
  const fs::path sample = samples.front();
  EXPECT_EQ(mode(sample), 0700u);
  // Each pass leaves a transcript and a raw text, named by its language: "auto" for detection and
  // "ta" for the chosen one.
  for (const char* name : {"audio.caf", "suggested-reference-unconfirmed.txt", "metadata.json", "transcript-auto.txt",
                           "raw-auto.txt", "transcript-ta.txt", "raw-ta.txt"}) {
    ASSERT_TRUE(fs::exists(sample / name)) << name;
    EXPECT_EQ(mode(sample / name), 0600u) << name;
  }
  EXPECT_GT(fs::file_size(sample / "audio.caf"), 16000u) << "the take's recording";
  // Leaves out the first letter, so both "Hello world" and "hello world" match.
  EXPECT_NE(readFile(sample / "transcript-auto.txt").find("ello world"), std::string::npos)
      << readFile(sample / "transcript-auto.txt");
  const auto metadata = nlohmann::json::parse(readFile(sample / "metadata.json"), nullptr, false);
  ASSERT_TRUE(metadata.is_object());
  EXPECT_EQ(metadata.value("status", ""), "retained for user-confirmed reference comparison");
  EXPECT_FALSE(metadata.contains("retention"));
  ASSERT_TRUE(metadata["comparisons"].is_array());
  // An ASSERT, because the lines below index both entries. Their order is checked too: detection
  // first, then Tamil.
  ASSERT_EQ(metadata["comparisons"].size(), 2u);
  EXPECT_EQ(metadata["comparisons"][0].value("requestedLanguage", ""), "auto");
  EXPECT_EQ(metadata["comparisons"][1].value("requestedLanguage", ""), "ta");
  for (const auto& pass : metadata["comparisons"]) {
    for (const char* dropped : {"text", "raw_text", "id", "type"}) EXPECT_FALSE(pass.contains(dropped)) << dropped;
  }
  // The sample names the speech profile the worker really ran with.
  const std::string profile = metadata.value("asrProfile", "");
  // An empty profile would let the log search below match a bare "asr_profile=", so it is ruled
  // out here.
  EXPECT_FALSE(profile.empty());
  std::string logs;
  // Joins every log of that name under the user's home, so the check does not depend on which
  // folder holds it.
  for (const auto& entry : fs::recursive_directory_iterator(user)) {
    if (entry.path().filename() == "vemovantle.log") logs += readFile(entry.path());
  }
  EXPECT_NE(logs.find("asr_profile=" + profile), std::string::npos) << "the launch record";
}

}  // namespace
}  // namespace tavrin::testing
