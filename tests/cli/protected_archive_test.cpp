// The protected archive mode, run as the real executable: usage rules, refusals
// that leave the source and the store untouched, and archives that verify.
#include <sys/stat.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/dispatch.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

namespace fs = std::filesystem;

// Each fixture test writes source files into a temporary home, starts the built executable through
// the shell and compares its exit status, both output streams and the resulting store with exact
// expectations. The tests share one default identity, so the store folder named after it shows
// whether a run created, reused or left alone an archive. The last test calls the dispatcher in
// this process instead, because it is about which row wins, not about the printed text.
constexpr const char* kUuid = "6F1E4C1A-2B3C-4D5E-8F90-123456789ABC";
constexpr const char* kOtherUuid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
// 16 x 1024 x 1024 bytes; the refusal test writes a file just one byte longer.
constexpr std::size_t kLimit = 16'777'216;
constexpr const char* kUsage = "Usage: --archive-protected-audio SOURCE RECOVERY_ROOT UUID\n";
constexpr const char* kNotRegular =
    "Protected archive failed: Protected audio exceeds the 16 MiB limit or is not a regular local file; "
    "original retained\n";

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The text must not contain a single quote, which would end the quoting early.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

class ProtectedArchiveTest : public ::testing::Test {
 protected:
  // An empty argument list leaves the bare flag on the command line, which is how the usage test
  // covers a call with no operands. Quoting keeps each argument a single word. Both streams go to
  // fixed files that the next run overwrites, so they are read back into the outcome before
  // returning.
  Outcome archive(const std::vector<std::string>& arguments) {
    std::string command = "env -i HOME=" + shellQuoted((home_ / "user").string()) + " " +
                          shellQuoted((fs::path(std::getenv("TAVRIN_BUILD_DIR")) / "tavrin").string()) +
                          " --archive-protected-audio";
    for (const auto& argument : arguments) command += " " + shellQuoted(argument);
    command += " > " + shellQuoted((home_ / "out.txt").string()) + " 2> " + shellQuoted((home_ / "err.txt").string());
    const int raw = std::system(command.c_str());
    // std::system returns a wait status, not an exit code: an exit with 2 is usually the raw value
    // 512 on Linux, and WEXITSTATUS turns it back into 2. Anything but a normal exit becomes -1,
    // which no test expects.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(home_ / "out.txt"), readFile(home_ / "err.txt")};
  }
  Outcome archive(const fs::path& source, const std::string& uuid = kUuid) {
    return archive({source.string(), root().string(), uuid});
  }
  fs::path root() const { return home_ / "store"; }
  fs::path file(const std::string& name, std::size_t bytes) {
    const fs::path path = home_ / name;
    std::string content(bytes, '\0');
    // The bytes cycle through a to z, so two files made here share their content up to the shorter
    // length. No audio header is written; the name's extension is the only thing that marks a file
    // as WAV, CAF or MP3.
    for (std::size_t i = 0; i < bytes; ++i) content[i] = static_cast<char>('a' + i % 26);
    writeFile(path, content);
    return path;
  }

  TempDir home_;
};

TEST_F(ProtectedArchiveTest, ArgumentsOtherThanThreeWithAUuidPrintTheUsageAndExitTwo) {
  const fs::path source = file("take.wav", 64);
  // The last row is the valid identity with its hyphens taken out, so the hexadecimal digits alone
  // are not enough.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {source.string(), root().string()},
      {source.string(), root().string(), kUuid, "extra"},
      {source.string(), root().string(), "not-a-uuid"},
      {source.string(), root().string(), "6F1E4C1A2B3C4D5E8F90123456789ABC"},
  };
  for (const auto& arguments : cases) {
    const Outcome run = archive(arguments);
    EXPECT_EQ(run.status, 2) << arguments.size();
    EXPECT_EQ(run.err, kUsage);
    EXPECT_EQ(run.out, "");
  }
  // Checked once after all the cases: not even the store's root folder may appear after a usage
  // error.
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(ProtectedArchiveTest, RefusedSourcesLeaveTheSourceAndCreateNothing) {
  const fs::path empty = file("empty.wav", 0);
  // One byte over the limit is the smallest size that must be refused for length.
  const fs::path large = file("large.wav", kLimit + 1);
  const fs::path mp3 = file("song.mp3", 400);
  // The link's target is itself an ordinary WAV of 400 bytes, so the refusal of the link can only
  // come from its being a link.
  const fs::path target = file("target.wav", 400);
  const fs::path link = home_ / "link.wav";
  fs::create_symlink(target, link);
  fs::create_directory(home_ / "folder.wav");
  struct Case {
    fs::path source;
    std::string error;
  };
  const std::vector<Case> cases = {
      {empty, kNotRegular},
      {large, kNotRegular},
      {link, kNotRegular},
      {home_ / "folder.wav", kNotRegular},
      {mp3,
       "Protected archive failed: Protected audio must be nonempty CAF/WAV within the 16 MiB Recovery limit; "
       "original retained\n"},
      {home_ / "missing.wav", "Protected archive failed: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    // Read before the run and compared afterwards, so a source that was emptied or rewritten is
    // noticed even when the error text is right.
    const std::string before = readFile(c.source);
    const Outcome run = archive(c.source);
    EXPECT_EQ(run.status, 1) << c.source;
    EXPECT_EQ(run.err, c.error) << c.source;
    EXPECT_EQ(run.out, "") << c.source;
    EXPECT_EQ(readFile(c.source), before) << c.source;
    // Every case uses the same identity, so a folder left behind by one refusal would also fail
    // the cases after it.
    EXPECT_FALSE(fs::exists(root() / kUuid)) << c.source;
  }
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(ProtectedArchiveTest, AnArchiveIsAVerifiedPrivateCopyWithAProtectedRecord) {
  // The upper-case extension is deliberate: it must be accepted and stored in lower case, as
  // audio.caf.
  const fs::path source = file("Take.CAF", 5000);
  const Outcome run = archive(source);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  ASSERT_EQ(run.out.back(), '\n');
  const auto line = nlohmann::json::parse(run.out);
  const fs::path archived = root() / kUuid / "audio.caf";
  // Comparing parsed JSON ignores key order and spacing but still fails on an extra, missing or
  // changed key.
  EXPECT_EQ(line, nlohmann::json::parse(R"({"archivedPath":")" + archived.string() +
                                        R"(","bytes":5000,"microphoneOpened":false,"modelLoaded":false,)"
                                        R"("protectedNoExpiry":true,"sourceRemoved":false,"verifiedExactBytes":true})"));
  // Parsing loses the order of the keys, so the order is checked on the raw text.
  EXPECT_LT(run.out.find("\"archivedPath\""), run.out.find("\"bytes\""));
  EXPECT_EQ(readFile(archived), readFile(source));
  EXPECT_TRUE(fs::exists(source));
  // The mask drops the set-id and sticky bits. What remains must be exactly 0600 for the file and
  // 0700 for the store, whatever the umask of the calling shell.
  EXPECT_EQ(fs::status(archived).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(root()).permissions() & fs::perms::all, fs::perms::owner_all);
  const auto record = nlohmann::json::parse(readFile(root() / kUuid / "recovery.json"));
  EXPECT_EQ(record["version"], 2);
  EXPECT_EQ(record["protectedOriginal"], true);
  EXPECT_EQ(record["filename"], "audio.caf");
}

TEST_F(ProtectedArchiveTest, RepeatsReturnTheArchiveAndATakenIdentityRefusesOtherAudio) {
  const fs::path source = file("take.wav", 3000);
  ASSERT_EQ(archive(source).status, 0);
  const fs::path archived = root() / kUuid / "audio.wav";
  // The inode and the modification time taken here are the baseline for the repeated run: a copy
  // written anew and renamed into place would normally change them even though its bytes were
  // equal.
  struct stat first {};
  ASSERT_EQ(::stat(archived.c_str(), &first), 0);

  const Outcome again = archive(source);
  EXPECT_EQ(again.status, 0) << again.err;
  struct stat second {};
  ASSERT_EQ(::stat(archived.c_str(), &second), 0);
  EXPECT_EQ(second.st_ino, first.st_ino);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);

  // The first 3000 bytes equal those of take.wav and only one byte, a "k" (3000 % 26 is 10),
  // follows them. A check that compared just the common beginning would wrongly take the two for
  // the same audio.
  const fs::path other = file("other.wav", 3001);
  const Outcome taken = archive(other);
  EXPECT_EQ(taken.status, 1);
  EXPECT_EQ(taken.err,
            "Protected archive failed: Protected Recovery identity already exists with different or incomplete "
            "audio; original retained\n");
  EXPECT_EQ(taken.out, "");
  EXPECT_EQ(readFile(archived), readFile(source));
  EXPECT_TRUE(fs::exists(other));

  // The archived file given as the source is the archive itself, under any identity.
  const Outcome itself = archive(archived, kOtherUuid);
  ASSERT_EQ(itself.status, 0) << itself.err;
  EXPECT_EQ(nlohmann::json::parse(itself.out)["archivedPath"], archived.string());
  // The reported path is the old one, and the second identity gets no folder, so no duplicate was
  // stored.
  EXPECT_FALSE(fs::exists(root() / kOtherUuid));
}

TEST_F(ProtectedArchiveTest, AFolderOfTheIdentityWithoutAudioIsNeverRemoved) {
  fs::create_directories(root() / kUuid);
  writeFile(root() / kUuid / "notes.txt", "mine");
  const Outcome run = archive(file("take.wav", 100));
  // A folder already holding the identity but no audio counts as a failure, not as a place to fill
  // in, and the file found there must survive the clean-up of the failed run.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(readFile(root() / kUuid / "notes.txt"), "mine");
}

// The protected archive comes before every snapshot row: with a source that
// cannot be archived it fails, and the snapshot it was listed with renders nothing.
TEST(DispatchOrderTest, TheProtectedArchiveRunsBeforeASnapshotNamedFirst) {
  TempDir home;
  const fs::path pictures = home / "pictures";
  fs::create_directories(pictures);
  const cli::Arguments arguments = {"tavrin",
                                    "--support-prompt-snapshot",
                                    pictures.string(),
                                    "--archive-protected-audio",
                                    (home / "missing.wav").string(),
                                    (home / "root").string(),
                                    "11111111-1111-4111-8111-111111111111"};
  // Status 1 is the archive's own failure, the same status the executable gives for a missing
  // source.
  EXPECT_EQ(cli::dispatch(arguments, cli::lateRows()), 1);
  EXPECT_TRUE(fs::is_empty(pictures)) << "no snapshot was rendered";
}

}  // namespace
}  // namespace tavrin::testing
