/*
 * Checks what ends up in a diagnostics zip and what is kept out of it. The fixture tests fill a
 * temporary tree with a data folder, logs and a Desktop, run the export or the archive build on
 * it, then unpack the zip and compare names and contents. They also count staging folders through
 * a redirected TMPDIR, so leftovers from failed builds show up. The plain tests at the end feed
 * single entry names or lines to the zip reader and the text filter, and compare exact results.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "foundation/diagnostics_readme.h"
#include "foundation/errors.h"
#include "platform/json.h"
#include "platform/system_info.h"
#include "support/bundle_text_filter.h"
#include "support/diagnostics_archive.h"
#include "support/diagnostics_export.h"
#include "support/result_checks.h"
#include "support/temp_dir.h"
#include "support/zip_archive_reader.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using platform::Json;
using testing::readFile;
using testing::succeeded;
using testing::TempDir;
using testing::writeFile;

// Serves as both the zip's base name and the folder inside it. When the name is taken, the
// expected result adds "-2" to both.
constexpr const char* kName = "Tavrin-diagnostics-20261216-1400";

// A data folder and log folder with every kind of awkward file, and a private
// temporary folder so the staging folders can be counted.
class ArchiveFixture : public ::testing::Test {
 protected:
  // The old TMPDIR is copied into a string because the pointer from getenv may not survive the
  // setenv below. The folder is created before the variable points to it.
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    oldTmp_ = old ? std::optional<std::string>(old) : std::nullopt;
    fs::create_directories(tmp());
    ::setenv("TMPDIR", tmp().c_str(), 1);
    home_ = platform::homeDirectory().string();
  }
  void TearDown() override {
    if (oldTmp_) ::setenv("TMPDIR", oldTmp_->c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  fs::path tmp() const { return root_ / "tmp"; }
  fs::path data() const { return root_ / "data"; }
  fs::path logs() const { return root_ / "Logs"; }
  fs::path desktop() const { return root_ / "Desktop"; }

  // Counts by name prefix in the redirected temporary folder, so exports by other processes on the
  // machine don't disturb the number.
  std::size_t stagingFolders() const {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(tmp())) count += entry.path().filename().string().starts_with("vemovantle-diagnostics-");
    return count;
  }

  // The log files are passed in by each test, while the data folder is fixed. System and settings
  // texts are short constants, so their copies can be compared whole.
  DiagnosticsArchiveInputs inputs(std::vector<fs::path> logFiles) const {
    return {std::move(logFiles), data(), "system\n", "settings\n", diagnosticsReadmeText()};
  }

  // Builds status JSON of exactly the given size. It measures the text with an empty pad, then
  // fills the pad with one-byte letters for the difference. The size must be at least that of the
  // unpadded text, or the unsigned subtraction wraps.
  std::string statusOfSize(std::size_t size) const {
    Json status = {{"status", "Ready"},
                   {"savedCalibrationPath", home_ + "/Library/x y"},
                   {"microphoneUID", "AA-BB-CC:input"},
                   {"nested", {{"lastTranscript", "SECRET"}, {"list", Json::array({std::string(500, 'z'), 3, true})}}},
                   {"pad", ""}};
    std::string text = status.dump();
    status["pad"] = std::string(size - text.size(), 'p');
    text = status.dump();
    EXPECT_EQ(text.size(), size);
    return text;
  }

  // Each file tests one rule, and the export test below checks the results. The dictated phrases
  // end in "words", so a single search for that word shows whether any of them reached the copied
  // log.
  void writeFixtures() {
    std::string log;
    log += "2026-12-16T14:00:00.000Z INFO  app       launch version=1.0 data=\"" + home_ + "/Library/A B\"\n";
    log += "2026-12-16T14:00:00.500Z INFO  setup     data other=\"/home/alice/.local/share/tavrin/engine.json\"\n";
    log += "2026-12-16T14:00:01.000Z WARN  request   error code=E reason=\"said the secret words\"\n";
    log += "2026-12-16T14:00:02.000Z INFO  engine    stderr n=1 of=1 context=x line=\"bridge error: code=ValueError "
           "message=echo of dictated words\"\n";
    writeFile(logs() / "vemovantle.log", log);
    writeFile(root_ / "outside.txt", "OUTSIDE\n");
    // A link with an accepted log name that points outside the log folder. Neither it nor the
    // named pipe below may appear in the bundle; opening a pipe for reading normally blocks while
    // it has no writer.
    fs::create_symlink(root_ / "outside.txt", logs() / "vemovantle.log.1");
    ::mkfifo((logs() / "vemovantle.log.2").c_str(), 0600);
    // Passed to the export like the others, yet missing from the expected entries, so being on the
    // list is not enough to be bundled.
    writeFile(logs() / "other.log", "OTHER\n");

    // Exactly 1 MiB, the largest status file that is still bundled; a later test adds one byte and
    // expects it to be left out.
    writeFile(data() / "runtime-status.json", statusOfSize(1'048'576));
    std::string setup;
    for (int i = 0; i < 3000; ++i) setup += "setup line " + std::to_string(i) + "\n";
    setup += std::string(1500, 'L') + "\n";
    setup += "HF_TOKEN=hf_abcdefghijklmnop downloading\n";
    writeFile(data() / "setup.log", setup);
    writeFile(data() / "last-error.log", "Traceback\nbridge error: {\"error\":{\"code\":\"ValueError\",\"message\":\"dictated words\"}}\n");
    // Recordings and history lie in the data folder but are never asked for. They must not be
    // bundled, and this audio file must not make the export refuse, since it stays outside the
    // bundle.
    writeFile(data() / "Recovered Recordings/x/audio.wav", "RIFF");
    writeFile(data() / "Local History/history.json", "SECRET");
  }

  // Extracts into one fixed folder and keeps the entry names in names_ for the caller to compare.
  // On failure the test is marked as failed and names_ keeps its former value.
  fs::path unpack(const fs::path& zip) {
    auto names = ZipArchiveReader::unpack(zip, root_ / "unpacked");
    EXPECT_TRUE(succeeded(names));
    if (names) names_ = *names;
    return root_ / "unpacked";
  }

  TempDir root_dir_;
  // Initialised from root_dir_, so it has to be declared after it.
  fs::path root_ = root_dir_.path();
  std::optional<std::string> oldTmp_;
  std::string home_;
  std::vector<std::string> names_;
};

TEST_F(ArchiveFixture, ExportBuildsTheBundleFromAwkwardFolders) {
  writeFixtures();
  fs::create_directories(desktop());
  // Takes the first-choice name before the export runs. The export must move on to "-2" and leave
  // this file's content alone.
  writeFile(desktop() / (std::string(kName) + ".zip"), "someone else's zip");
  auto outcome = DiagnosticsExport::run(desktop(), logs(), kName,
                                        inputs({logs() / "vemovantle.log", logs() / "vemovantle.log.1",
                                                logs() / "vemovantle.log.2", logs() / "other.log"}));
  ASSERT_TRUE(succeeded(outcome.zip));
  EXPECT_FALSE(outcome.fallback);
  EXPECT_EQ(*outcome.zip, desktop() / (std::string(kName) + "-2.zip"));
  EXPECT_EQ(readFile(desktop() / (std::string(kName) + ".zip")), "someone else's zip");
  struct stat info {};
  ASSERT_EQ(::stat(outcome.zip->c_str(), &info), 0);
  // Only the owner may read or write the zip, whatever the folder's own permissions are.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(stagingFolders(), 0u);
  // A dot file here would be a hidden leftover of the build beside the finished zip.
  for (const auto& entry : fs::directory_iterator(desktop())) EXPECT_FALSE(entry.path().filename().string().starts_with("."));

  fs::path top = unpack(*outcome.zip) / (std::string(kName) + "-2");
  const std::string t = std::string(kName) + "-2/";
  std::vector<std::string> expected{t, t + "README.txt", t + "last-error.log", t + "logs/", t + "logs/vemovantle.log",
                                    t + "runtime-status.json", t + "settings.txt", t + "setup.log", t + "system.txt"};
  // Compares the whole list, order included, so an extra entry fails the test as surely as a
  // missing one.
  EXPECT_EQ(names_, expected);

  std::string copiedLog = readFile(top / "logs/vemovantle.log");
  EXPECT_NE(copiedLog.find("data=\"~/Library/A B\""), std::string::npos);
  // Another person's Linux home reaches the bundle without their name.
  EXPECT_NE(copiedLog.find("other=\"/home/<user>/.local/share/tavrin/engine.json\""), std::string::npos) << copiedLog;
  EXPECT_EQ(copiedLog.find("alice"), std::string::npos);
  // The reason is replaced by its length: "said the secret words" has 21 characters. The error
  // code beside it stays.
  EXPECT_NE(copiedLog.find("error code=E reason_chars=21"), std::string::npos) << copiedLog;
  EXPECT_NE(copiedLog.find("bridge error: code=ValueError message_chars=22\""), std::string::npos) << copiedLog;
  EXPECT_EQ(copiedLog.find("words"), std::string::npos);
  EXPECT_TRUE(copiedLog.ends_with("\n"));

  auto status = platform::parseJsonObject(readFile(top / "runtime-status.json"));
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["microphoneUID"], "<custom device>");
  EXPECT_EQ((*status)["savedCalibrationPath"], "~/Library/x y");
  EXPECT_FALSE((*status)["nested"].contains("lastTranscript"));
  // Long strings inside nested values are cut too: 500 letters become 400 and an ellipsis, while
  // the number and the boolean after them keep their types.
  EXPECT_EQ((*status)["nested"]["list"][0], std::string(400, 'z') + "\u2026");
  EXPECT_EQ((*status)["nested"]["list"][1], 3);
  EXPECT_EQ((*status)["nested"]["list"][2], true);

  std::string setup = readFile(top / "setup.log");
  EXPECT_EQ(std::count(setup.begin(), setup.end(), '\n'), 2000);
  EXPECT_EQ(setup.find("setup line 1001\n"), std::string::npos);
  EXPECT_NE(setup.find("setup line 1002\n"), std::string::npos);
  // The 1500-letter line keeps 1000 letters and gains an ellipsis. The next check makes sure that
  // not even one letter more gets through.
  EXPECT_NE(setup.find(std::string(1000, 'L') + "\u2026\n"), std::string::npos);
  EXPECT_EQ(setup.find(std::string(1001, 'L')), std::string::npos);
  EXPECT_NE(setup.find("HF_TOKEN=<token> downloading"), std::string::npos);
  EXPECT_EQ(setup.find("abcdefghijklmnop"), std::string::npos);

  EXPECT_EQ(readFile(top / "last-error.log"), "Traceback\nbridge error: code=ValueError message_chars=14\n");
  EXPECT_EQ(readFile(top / "system.txt"), "system\n");
  EXPECT_EQ(readFile(top / "README.txt"), diagnosticsReadmeText());
}

TEST_F(ArchiveFixture, StatusOneByteOverTheLimitIsLeftOut) {
  writeFile(data() / "runtime-status.json", statusOfSize(1'048'577));
  ASSERT_TRUE(succeeded(DiagnosticsArchive::build(inputs({}), root_ / "a.zip")));
  unpack(root_ / "a.zip");
  // The logs folder entry is there even with no log files, and absent data files are left out
  // without failing the build.
  EXPECT_EQ(names_, (std::vector<std::string>{"a/", "a/README.txt", "a/logs/", "a/settings.txt", "a/system.txt"}));
}

TEST_F(ArchiveFixture, OversizedLogIsCopiedFromItsLastTwoMebibytesAtALineStart) {
  std::string log;
  // Numbered lines make each one unique, so the suffix check below can tell exactly which part was
  // copied. The total passes 2,200,000 bytes, above the 2,097,152 that may be kept.
  for (int n = 0; log.size() < 2'200'000; ++n) log += "2026-12-16T14:00:00.000Z INFO  selftest  line n=" + std::to_string(n) + "\n";
  writeFile(logs() / "vemovantle.log", log);
  ASSERT_TRUE(succeeded(DiagnosticsArchive::build(inputs({logs() / "vemovantle.log"}), root_ / "c.zip")));
  std::string copied = readFile(unpack(root_ / "c.zip") / "c" / "logs" / "vemovantle.log");
  EXPECT_LE(copied.size(), 2'097'152u);
  EXPECT_GT(copied.size(), 2'000'000u);
  EXPECT_TRUE(copied.starts_with("2026-12-16T14:00:00.000Z INFO  selftest  line n="));
  // Being a suffix of the original proves the newest lines were kept without a gap; the check
  // above shows that the cut did not leave half a line at the front.
  EXPECT_TRUE(log.ends_with(copied));
}

TEST_F(ArchiveFixture, UnwritableDesktopFallsBackToTheLogFolder) {
  // A file where the Desktop folder should be: root cannot write there either.
  writeFile(desktop(), "not a folder");
  auto outcome = DiagnosticsExport::run(desktop(), logs(), kName, inputs({}));
  ASSERT_TRUE(succeeded(outcome.zip));
  EXPECT_TRUE(outcome.fallback);
  EXPECT_EQ(outcome.zip->parent_path(), logs());
  EXPECT_NE(DiagnosticsExport::successText(*outcome.zip, true)
                .find("\n\nThe Desktop was not writable, so the zip was saved in the Logs folder.\n\nContains logs"),
            std::string::npos);
  // This second export has no Desktop path at all and lands in the same Logs folder under the same
  // base name, hence the "-2" expected below.
  auto none = DiagnosticsExport::run(std::nullopt, logs(), kName, inputs({}));
  ASSERT_TRUE(succeeded(none.zip));
  EXPECT_TRUE(none.fallback);
  EXPECT_FALSE(outcome.noDesktop);
  EXPECT_TRUE(none.noDesktop);  // no Desktop at all is not called unwritable
  EXPECT_NE(DiagnosticsExport::successText(*none.zip, none.fallback, none.noDesktop)
                .find("\n\nThere is no Desktop folder, so the zip was saved in the Logs folder."),
            std::string::npos);
  EXPECT_EQ(none.zip->filename(), std::string(kName) + "-2.zip");
  EXPECT_EQ(stagingFolders(), 0u);
}

TEST_F(ArchiveFixture, AudioAnywhereRefusesTheExportAndLeavesNothing) {
  // The name starts like a rotated log, so it gets as far as the bundle, and the capital extension
  // shows that the audio check ignores case.
  writeFile(logs() / "vemovantle.log.WAV", "RIFF");
  auto built = DiagnosticsArchive::build(inputs({logs() / "vemovantle.log.WAV"}), root_ / "b.zip");
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message, "Diagnostics export refused: an audio file was found in the bundle");
  EXPECT_FALSE(fs::exists(root_ / "b.zip"));
  EXPECT_EQ(stagingFolders(), 0u);
  // A half-written zip under a temporary name would also count as something left behind.
  for (const auto& entry : fs::directory_iterator(root_)) EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos);
}

TEST_F(ArchiveFixture, UnreadableLogFailsTheBuildNamingIt) {
  // A name the system refuses to open stands for any read failure (root reads every mode).
  fs::create_directories(logs());
  // The name is 315 characters long, over the usual 255-byte limit for a file name on Linux, so
  // opening it fails even for root. Unlike the link and the pipe, which are skipped, this must
  // stop the build.
  fs::path unreadable = logs() / ("vemovantle.log." + std::string(300, 'x'));
  auto built = DiagnosticsArchive::build(inputs({unreadable}), root_ / "d.zip");
  ASSERT_FALSE(built.ok());
  EXPECT_TRUE(built.error().message.starts_with("Could not read " + logs().string() + "/vemovantle.log.xxx"))
      << built.error().message;
  EXPECT_FALSE(fs::exists(root_ / "d.zip"));
  EXPECT_EQ(stagingFolders(), 0u);
}

TEST_F(ArchiveFixture, NameTakenDuringTheBuildTakesTheNextNumber) {
  int calls = 0;
  // Stands in for the real build step. On its first call it creates the destination after buildIn
  // has picked that name, then runs the real build, which must not overwrite it. The second call
  // gets the "-2" name and succeeds.
  auto racing = [&](const DiagnosticsArchiveInputs& in, const fs::path& destination) -> platform::Result<bool> {
    if (++calls == 1) writeFile(destination, "raced");  // another export got there first
    return DiagnosticsArchive::build(in, destination);
  };
  fs::create_directories(desktop());
  auto zip = DiagnosticsExport::buildIn(desktop(), kName, inputs({}), racing);
  ASSERT_TRUE(succeeded(zip));
  EXPECT_EQ(zip->filename(), std::string(kName) + "-2.zip");
  EXPECT_EQ(readFile(desktop() / (std::string(kName) + ".zip")), "raced");
  EXPECT_EQ(calls, 2);
}

TEST(ZipArchiveReader, RefusesNamesThatLeaveTheFolder) {
  struct Case {
    std::string name;
    bool safe;
  };
  // Two dots count only as a whole path part, so "a/..b" passes. "a/.." is refused although it
  // would not leave the folder, and backslashes and drive letters are refused on every platform.
  for (const Case& c : {Case{"a/b.txt", true}, Case{"a/", true}, Case{"a/..b", true}, Case{"/etc/passwd", false},
                        Case{"../x", false}, Case{"a/../../x", false}, Case{"a/..", false}, Case{"", false},
                        Case{"a\\..\\x", false}, Case{"C:/x", false}}) {
    EXPECT_EQ(ZipArchiveReader::safeEntryName(c.name), c.safe) << c.name;
  }
}

TEST(BundleTextFilter, StatusTextRefusesWhatItCannotReadSafely) {
  EXPECT_EQ(BundleTextFilter::statusText("not json"), std::nullopt);
  // Valid JSON is not enough: the top value must be an object.
  EXPECT_EQ(BundleTextFilter::statusText("\"fragment\""), std::nullopt);
  EXPECT_EQ(BundleTextFilter::statusText(std::string(100, '[') + std::string(100, ']')), std::nullopt);
  // An empty identifier stays empty instead of becoming "<custom device>", and in the next case a
  // number in its place becomes an empty string. The output sorts its keys and puts a space before
  // each colon.
  EXPECT_EQ(BundleTextFilter::statusText(R"({"microphoneUID":""})"), "{\n  \"microphoneUID\" : \"\"\n}");
  EXPECT_EQ(BundleTextFilter::statusText(R"({"microphoneUID":7,"b":"a/b"})"),
            "{\n  \"b\" : \"a/b\",\n  \"microphoneUID\" : \"\"\n}");
}

// Whatever the engine prints may be dictated words or a file it read: only
// lines of known shapes keep their text, the rest goes as a length.
TEST(BundleTextFilter, EngineOutputKeepsOnlyKnownShapes) {
  const struct {
    std::string line, bundled;
  } cases[] = {
      {"Traceback (most recent call last):", "Traceback (most recent call last):"},
      {R"(  File "/opt/engine/worker.py", line 42, in handle)", R"(File "worker.py", line 42, in handle)"},
      {"    text = transcribe(audio)  # dear Anna, the results are in", "engine text chars=57"},
      {"ValueError: could not read Dear Anna", "ValueError message_chars=24"},
      {"KeyboardInterrupt", "KeyboardInterrupt message_chars=0"},
      {R"(bridge error: {"error":{"code":"audio","message":"dear Anna"}})", "bridge error: code=audio message_chars=9"},
      {"worker: heard dear Anna the results are in", "engine text chars=42"},
      {"Dear Anna, see you at 5", "engine text chars=23"},
  };
  // Lengths are taken without leading spaces: the indented source line counts 57 characters, not
  // 61. For an exception, only the part after the colon and its space is counted.
  for (const auto& c : cases) EXPECT_EQ(BundleTextFilter::engineLine(c.line), c.bundled) << c.line;

  // The log's copy of the same output passes the same shapes; the rest of the line stays.
  const std::string head = "2026-12-16T14:00:02.000Z INFO  engine    stderr n=1 of=2 context=launch line=";
  EXPECT_EQ(BundleTextFilter::logLine(head + "\"worker: heard dear Anna\""), head + "\"engine text chars=23\"");
  // An unquoted value is recognised as well, and the result is written in quotes. The colon needs
  // no space after it: "Anna" gives 4.
  EXPECT_EQ(BundleTextFilter::logLine(head + "KeyError:Anna"), head + "\"KeyError message_chars=4\"");
  // The escaped quotes are undone before the line is matched and put back afterwards, so the frame
  // is recognised and its folder dropped.
  EXPECT_EQ(BundleTextFilter::logLine(head + R"("File \"/opt/w.py\", line 3, in run")"),
            head + R"("File \"w.py\", line 3, in run")");
  // Other components' lines named "line" are the app's own and stay.
  const std::string own = "2026-12-16T14:00:02.000Z INFO  paste     done line=3";
  EXPECT_EQ(BundleTextFilter::logLine(own), own);
}

// The known shapes carried words in their free parts: a frame's file, a bridge
// error's code, and a message after a quote. Only parts that cannot carry words
// stay: codes the engine sends, file names without folders, numbers, counts.
TEST(BundleTextFilter, KnownShapesKeepNoFreeText) {
  const struct {
    std::string line, bundled;
  } engine[] = {
      {R"(File "/home/u/Dear Anna, meet me at noon.py", line 3, in run)", "File name_chars=29, line 3, in run"},
      {R"(File "Dear Anna", line 3)", "File name_chars=9, line 3"},
      {R"(File "/usr/lib/python3.11/json/decoder.py", line 355, in raw_decode)",
       R"(File "decoder.py", line 355, in raw_decode)"},
      {R"(File "<frozen importlib._bootstrap>", line 1176, in _find_and_load)",
       R"(File "<frozen importlib._bootstrap>", line 1176, in _find_and_load)"},
      {R"(File "<string>", line 1)", R"(File "<string>", line 1)"},
      {"bridge error: code=Dear_Anna_meet_me_at_noon", "bridge error: code=other message_chars=0"},
      {"bridge error: code=Dear_Anna meet me at noon", "bridge error: code=other message_chars=15"},
      {R"(bridge error: code=ValueError message=she said "meet me" at noon)", "bridge error: code=ValueError message_chars=26"},
      {R"(bridge error: {"error":{"code":"Dear Anna","message":"x"}})", "bridge error: code=other message_chars=1"},
      {R"(bridge error: {"reason":"said \"hello\" then words"})", "bridge error: code=none message_chars=23"},
      {"bridge error: dear Anna", "bridge error: code=none message_chars=9"},
  };
  // Folders are removed before a file name is judged or counted, so the first name gives 29
  // without its path. An unknown code becomes "other" and a missing one "none". Escapes in JSON
  // are decoded first, so each \" counts as one character.
  for (const auto& c : engine) EXPECT_EQ(BundleTextFilter::engineLine(c.line), c.bundled) << c.line;

  // Other log lines: inside a quoted value the bridge error ends at the closing
  // quote and the fields after it stay; unquoted, it runs to the line's end.
  const std::string head = "2026-12-16T14:00:02.000Z ERROR worker    failed ";
  const struct {
    std::string line, bundled;
  } log[] = {
      {head + R"(error="bridge error: code=Dear_Anna message=hi \"there\" you" n=2)",
       head + R"(error="bridge error: code=other message_chars=14" n=2)"},
      {head + R"(error="bridge error: code=KeyError message=a" n=2)",
       head + R"(error="bridge error: code=KeyError message_chars=1" n=2)"},
      {head + R"(note bridge error: code=ValueError message=a"meet me at noon)",
       head + "note bridge error: code=ValueError message_chars=17"},
  };
  // In the first case the message is counted after unescaping: hi "there" you has 14 characters,
  // and n=2 survives. In the last one the stray quote does not end the message, so all 17
  // characters up to the line's end are counted.
  for (const auto& c : log) EXPECT_EQ(BundleTextFilter::logLine(c.line), c.bundled) << c.line;
}

}  // namespace
}  // namespace tavrin
