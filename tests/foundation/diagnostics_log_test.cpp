/*
 * Exercises the diagnostics log on real files in a temporary folder. Lines go into a queue and
 * reach the file when 256 are waiting, when 2 s have passed since the batch's first line, when a
 * warning or error arrives, or on a flush; the tests push these triggers and then read the file
 * back. A manual clock drives the timed write, so time moves when a test advances it. The rest
 * covers rotation, private modes, links, FIFOs, failing writes and diversion to a second log. Most
 * tests flush before reading, because the log writes on its own thread.
 */
#include "foundation/diagnostics_log.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <future>
#include <mutex>
#include <sstream>

#include "platform/clock.h"
#include "platform/environment.h"
#include "support/temp_dir.h"

namespace tavrin {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class DiagnosticsLogTest : public ::testing::Test {
 protected:
  std::unique_ptr<DiagnosticsLog> make(DiagnosticLevel minimum = DiagnosticLevel::info) {
    DiagnosticsLog::Options options;
    options.clock = &clock;
    options.systemLog = [this](const std::string& line) {
      std::lock_guard lock(mirroredMutex);
      mirrored.push_back(line);
    };
    return std::make_unique<DiagnosticsLog>(folder, true, minimum, options);
  }
  std::string current() { return readFile(folder / "vemovantle.log"); }

  TempDir dir;
  // Built from dir, so it has to stay declared after it. Neither Logs nor nested exists yet; the
  // log has to create both.
  std::filesystem::path folder = dir / "Logs/nested";
  platform::ManualClock clock;
  std::mutex mirroredMutex;
  std::vector<std::string> mirrored;
};

TEST_F(DiagnosticsLogTest, DisabledLogTouchesNothing) {
  DiagnosticsLog log(folder, false);
  log.log(DiagnosticLevel::error, "x", "y");
  bool ran = false;
  log.flush([&] { ran = true; });
  EXPECT_TRUE(ran) << "the completion runs before flush returns";
  log.flushSync();
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(log.logFiles().empty());
}

TEST_F(DiagnosticsLogTest, BatchesUntil256LinesOrTheTimer) {
  auto log = make();
  // One line short of the batch size: nothing may be on disk yet, and the 256th line then writes
  // the whole batch.
  for (int i = 0; i < 255; ++i) log->log(DiagnosticLevel::info, "c", "e", {{"i", DiagnosticValue::i(i)}});
  EXPECT_EQ(log->pendingLineCount(), 255u);
  EXPECT_FALSE(std::filesystem::exists(folder / "vemovantle.log"));
  log->log(DiagnosticLevel::info, "c", "e", {{"i", DiagnosticValue::i(255)}});
  // The file is read right after this without a flush, so a count of 0 has to mean that the lines
  // are on disk.
  EXPECT_EQ(log->pendingLineCount(), 0u);
  EXPECT_EQ(linesOf(current()).size(), 256u);

  log->log(DiagnosticLevel::info, "c", "later");
  clock.advance(1.9);
  EXPECT_EQ(log->pendingLineCount(), 1u);
  clock.advance(0.1);
  EXPECT_EQ(log->pendingLineCount(), 0u) << "the 2 s timer writes pending lines";
  EXPECT_EQ(linesOf(current()).size(), 257u);
}

// The 2 s wait starts at a batch's first line, not on a clock of its own: a
// log nobody writes to has nothing waiting to wake it.
TEST_F(DiagnosticsLogTest, TheTimedWriteFollowsTheFirstLineOfEachBatch) {
  auto log = make();
  // A free-running 2 s timer would tick at 8.0, 0.7 s after the first line, and write it before
  // the second comes at 9.2. Here the batch is due at 9.3, and the second line does not put that
  // off.
  clock.advance(7.3);  // a quiet log
  log->log(DiagnosticLevel::info, "c", "first");
  clock.advance(1.9);
  log->log(DiagnosticLevel::info, "c", "second");
  EXPECT_EQ(log->pendingLineCount(), 2u);
  clock.advance(0.1);
  EXPECT_EQ(log->pendingLineCount(), 0u) << "the batch is written 2 s after its first line";
  EXPECT_EQ(linesOf(current()).size(), 2u);
  log->log(DiagnosticLevel::info, "c", "third");
  clock.advance(1.9);
  EXPECT_EQ(log->pendingLineCount(), 1u) << "the next batch waits its own 2 s";
  clock.advance(0.1);
  EXPECT_EQ(log->pendingLineCount(), 0u);
  EXPECT_EQ(linesOf(current()).size(), 3u);
}

TEST_F(DiagnosticsLogTest, WarningsWriteAtOnceAfterEarlierLinesAndAreMirrored) {
  auto log = make();
  log->log(DiagnosticLevel::debug, "c", "ignored");
  log->log(DiagnosticLevel::info, "c", "first");
  // The warning must take the waiting info line with it, ahead of itself, or the file would be out
  // of order.
  log->log(DiagnosticLevel::warn, "c", "second");
  EXPECT_EQ(log->pendingLineCount(), 0u);
  auto lines = linesOf(current());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" INFO  c         first"), std::string::npos);
  EXPECT_NE(lines[1].find(" WARN  c         second"), std::string::npos);
  EXPECT_TRUE(mirrored.empty()) << "mirroring is off unless VEMOVANTLE_LOG_SYSTEM=1";

  log->setMirrorWarningsToSystemLog(true);
  log->log(DiagnosticLevel::error, "c", "third");
  log->flushSync();
  std::lock_guard lock(mirroredMutex);
  ASSERT_EQ(mirrored.size(), 1u);
  EXPECT_TRUE(mirrored[0].starts_with("VemoVantle ")) << mirrored[0];
  EXPECT_NE(mirrored[0].find("ERROR c         third"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, DebugLevelLogsDebug) {
  auto log = make(DiagnosticLevel::debug);
  log->log(DiagnosticLevel::debug, "c", "d");
  log->flushSync();
  EXPECT_NE(current().find(" DEBUG c         d"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, FolderAndFileArePrivate) {
  auto log = make();
  log->log(DiagnosticLevel::warn, "c", "e");
  log->flushSync();
  struct stat info {};
  ::stat(folder.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::stat((folder / "vemovantle.log").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(DiagnosticsLogTest, RotationKeepsFiveFilesOfAtMost2MiB) {
  auto log = make();
  std::string pad(1000, 'p');
  // Each line carries 995 characters of padding, so 12,000 lines pass 11.9 million bytes, while
  // five files of 2,097,152 hold 10,485,760. The oldest lines have to be deleted.
  const int total = 12'000;  // about 12 MB: more than five files
  for (int n = 0; n < total; ++n) {
    log->log(DiagnosticLevel::info, "bulk", "line", {{"n", DiagnosticValue::i(n)}, {"pad", DiagnosticValue::s(pad.substr(0, 199))},
                                                      {"pad2", DiagnosticValue::s(pad.substr(0, 199))},
                                                      {"pad3", DiagnosticValue::s(pad.substr(0, 199))},
                                                      {"pad4", DiagnosticValue::s(pad.substr(0, 199))},
                                                      {"pad5", DiagnosticValue::s(pad.substr(0, 199))}});
  }
  log->flushSync();
  auto files = log->logFiles();
  ASSERT_EQ(files.size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(folder / "vemovantle.log.5"));
  for (const auto& file : files) EXPECT_LE(std::filesystem::file_size(file), 2'097'152u) << file;
  std::string newest = current();
  EXPECT_NE(newest.find(" n=" + std::to_string(total - 1) + " "), std::string::npos);
  std::string all;
  for (const auto& file : files) all += readFile(file);
  EXPECT_EQ(all.find(" n=0 "), std::string::npos) << "the first line rotated away";
  // Archives are older than the current file: .1 ends where the current file begins.
  auto archive = linesOf(readFile(folder / "vemovantle.log.1"));
  auto fresh = linesOf(newest);
  auto numberOf = [](const std::string& line) { return std::stoi(line.substr(line.find(" n=") + 3)); };
  // Consecutive numbers show that no line was lost or written twice where the files were switched.
  EXPECT_EQ(numberOf(archive.back()) + 1, numberOf(fresh.front()));
}

TEST_F(DiagnosticsLogTest, OversizedLineGoesIntoAFreshFile) {
  auto log = make();
  log->log(DiagnosticLevel::warn, "c", "small");
  // A token is capped at 200 characters, so many fields make one huge line.
  DiagnosticFields fields;
  // 11,000 values of 199 characters come to 2,189,000 bytes, more than a whole file may normally
  // hold. The line is still written, past the limit, after the small one has moved to .1.
  for (int i = 0; i < 11'000; ++i) fields.emplace_back("k" + std::to_string(i), DiagnosticValue::s(std::string(199, 'q')));
  log->log(DiagnosticLevel::warn, "c", "huge", fields);
  log->flushSync();
  EXPECT_GT(std::filesystem::file_size(folder / "vemovantle.log"), 2'097'152u);
  EXPECT_NE(readFile(folder / "vemovantle.log.1").find("small"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, ExistingFileSizeCountsTowardsRotation) {
  // The file starts at 2,097,101 bytes, 51 short of the limit, so the next line with its 150
  // characters of padding must rotate it. A log that counted from zero would append instead.
  writeFile(folder / "vemovantle.log", std::string(2'097'100, 'o') + "\n");
  auto log = make();
  log->log(DiagnosticLevel::warn, "c", "next", {{"pad", DiagnosticValue::s(std::string(150, 'x'))}});
  log->flushSync();
  EXPECT_EQ(std::filesystem::file_size(folder / "vemovantle.log.1"), 2'097'101u);
  EXPECT_NE(current().find("next"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, LinkedLogFileIsNeverWrittenThrough) {
  std::filesystem::create_directories(folder);
  writeFile(dir / "victim", "victim\n");
  std::filesystem::create_symlink(dir / "victim", folder / "vemovantle.log");
  auto log = make();
  log->log(DiagnosticLevel::error, "c", "e");
  log->flushSync();
  EXPECT_EQ(readFile(dir / "victim"), "victim\n");
  EXPECT_EQ(log->pendingLineCount(), 0u) << "lines are dropped, memory does not grow";
}

// A FIFO nobody reads, planted at the log's name: opening it for writing
// would wait for a reader for ever, and quit waits on the log.
TEST_F(DiagnosticsLogTest, AFifoAtTheLogsNameNeverStopsTheLog) {
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "vemovantle.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto log = make();
  log->log(DiagnosticLevel::error, "c", "e");
  // On a thread of its own so that the wait can time out. The future from std::async waits in its
  // destructor, so a stuck flush would hang the test even after the timeout.
  auto flushed = std::async(std::launch::async, [&] { log->flushSync(); });
  const bool inTime = flushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!inTime) {  // frees the stuck thread so the test can end
    // Opening the read end lets a blocked open for writing go on; O_NONBLOCK keeps this open from
    // waiting itself.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    flushed.wait();
    ::close(reader);
  }
  EXPECT_TRUE(inTime) << "the log's thread waited on the FIFO";
  EXPECT_EQ(log->pendingLineCount(), 0u);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo)) << "left as it was";
}

// Quit's wait on the log ends at its limit, whatever holds the log's thread.
TEST_F(DiagnosticsLogTest, TheBoundedFlushReturnsAtItsLimit) {
  auto log = make();
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  // The completion runs on the log's thread and holds it there until release is set, so the line
  // logged next cannot be written.
  log->flush([gate] { gate.wait(); });
  log->log(DiagnosticLevel::info, "c", "held");
  const auto started = std::chrono::steady_clock::now();
  // Nobody advances the manual clock, so this limit has to run on real time. False says the flush
  // did not finish in time; the 3 s below leaves room for a slow machine.
  EXPECT_FALSE(log->flushSync(0.2));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  release.set_value();
  EXPECT_TRUE(log->flushSync(5.0));
  EXPECT_NE(current().find(" held"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, UnwritableFolderDropsLinesQuietly) {
  writeFile(dir / "Logs", "a file where the folder should be");
  auto log = make();
  // 300 lines pass the batch size of 256, and the error forces a write too, so both paths meet the
  // failure.
  for (int i = 0; i < 300; ++i) log->log(DiagnosticLevel::info, "c", "e");
  log->log(DiagnosticLevel::error, "c", "e");
  log->flushSync();
  EXPECT_EQ(log->pendingLineCount(), 0u);
  EXPECT_TRUE(log->logFiles().empty());
}

// The file-size limit fails the write of one long line part-way, as a full
// disk would; the short lines around it fit and must still be written.
TEST_F(DiagnosticsLogTest, FailedWriteLosesOnlyTheLineBeingWritten) {
  auto log = make();
  log->log(DiagnosticLevel::info, "c", "first");
  log->flushSync();
  const auto before = std::filesystem::file_size(folder / "vemovantle.log");
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default; ignored, the write past the limit fails with an error the
  // log can handle.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit capped = saved;
  // Room for the short lines, but not for the 30 values of 150 characters, 4,500 in all, in the
  // lost line.
  capped.rlim_cur = before + 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &capped), 0);
  DiagnosticFields big;
  for (int i = 0; i < 30; ++i) big.emplace_back("k" + std::to_string(i), DiagnosticValue::s(std::string(150, 'q')));
  log->log(DiagnosticLevel::info, "c", "lost", big);
  log->log(DiagnosticLevel::info, "c", "after");
  // Flushed while the cap still holds: a part of the lost line left in the file would fill it to
  // the cap and leave no room for the line after it.
  log->flushSync();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler belong to the whole process. The limit goes first, since with the default
  // handler back a write past it would end the test run.
  std::signal(SIGXFSZ, previousHandler);
  log->log(DiagnosticLevel::info, "c", "later");
  log->flushSync();
  const auto lines = linesOf(current());
  ASSERT_EQ(lines.size(), 3u) << current().substr(0, 400);
  EXPECT_NE(lines[0].find(" first"), std::string::npos);
  EXPECT_NE(lines[1].find(" after"), std::string::npos) << "the line after the failed one reopens the file";
  EXPECT_NE(lines[2].find(" later"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, FlushCompletionSeesEveryEarlierLine) {
  auto log = make();
  log->log(DiagnosticLevel::info, "c", "before");
  std::promise<std::string> seen;
  // The completion reads the file itself, so it must run after the write and not just after the
  // queue is emptied. Waiting on the future below keeps the captured locals alive until then.
  log->flush([&] { seen.set_value(current()); });
  EXPECT_NE(seen.get_future().get().find("before"), std::string::npos);
}

TEST_F(DiagnosticsLogTest, LinesCarryTheTimeOfTheCall) {
  setenv("TZ", "UTC", 1);
  tavrin::platform::refreshEnvironment();
  auto log = make();
  // 1,700,000,000,042 ms after the epoch is 2023-11-14 22:13:20.042 UTC; the zone is set above so
  // that the text does not depend on the machine.
  clock.setWall(platform::WallTime(std::chrono::milliseconds(1'700'000'000'042)));
  log->log(DiagnosticLevel::warn, "c", "e");
  log->flushSync();
  unsetenv("TZ");
  tavrin::platform::refreshEnvironment();
  EXPECT_TRUE(current().starts_with("2023-11-14T22:13:20.042Z WARN  c")) << current();
}

// Lines reuse the queue's storage: each line shows its own fields and no
// leftovers of a longer or larger line before it, across drains too.
TEST_F(DiagnosticsLogTest, EachLineShowsOnlyItsOwnFields) {
  auto log = make();
  const std::string big(5000, 'b');
  // A long line, a short one and one without fields, three times over: a short line that kept old
  // bytes at its end would fail ends_with, and the later rounds come after a drain.
  for (int round = 0; round < 3; ++round) {
    log->log(DiagnosticLevel::info, "component-long-name", "first",
             {{"a", DiagnosticValue::s("alpha beta")}, {"b", DiagnosticValue::i(round)}, {"big", DiagnosticValue::s(big)}});
    log->log(DiagnosticLevel::info, "c", "second", {{"z", DiagnosticValue::b(true)}});
    log->log(DiagnosticLevel::info, "c", "third");
    log->flushSync();
  }
  const auto lines = linesOf(current());
  ASSERT_EQ(lines.size(), 9u);
  for (int round = 0; round < 3; ++round) {
    const std::string& first = lines[round * 3];
    EXPECT_NE(first.find("first a=\"alpha beta\" b=" + std::to_string(round) + " big=bbbb"), std::string::npos) << first;
    EXPECT_TRUE(lines[round * 3 + 1].ends_with("c         second z=true")) << lines[round * 3 + 1];
    EXPECT_TRUE(lines[round * 3 + 2].ends_with("c         third")) << lines[round * 3 + 2];
  }
}

// A diverted log writes nothing of its own: the other log takes every line
// at its own level, until the diversion ends. Diverting to itself is ignored.
TEST_F(DiagnosticsLogTest, DivertedLinesGoToTheOtherLogUntilCleared) {
  auto log = make();
  const auto otherFolder = dir / "other";
  DiagnosticsLog other(otherFolder, true, DiagnosticLevel::warn);
  log->divertTo(&other);
  EXPECT_EQ(log->diversion(), &other);
  log->log(DiagnosticLevel::warn, "c", "diverted", {{"n", DiagnosticValue::i(1)}});
  // Passes this log's info level but not the warn level of the other, so it lands in neither file.
  log->log(DiagnosticLevel::info, "c", "below-the-other-level");
  log->log(DiagnosticLevel::debug, "c", "ignored", DiagnosticFields{});
  log->divertTo(nullptr);
  log->log(DiagnosticLevel::info, "c", "own");
  log->divertTo(log.get());
  EXPECT_EQ(log->diversion(), nullptr);
  log->log(DiagnosticLevel::info, "c", "own-again");
  // The two logs have separate queues, so both are flushed before their files are read.
  other.flushSync();
  log->flushSync();
  const auto diverted = linesOf(readFile(otherFolder / "vemovantle.log"));
  ASSERT_EQ(diverted.size(), 1u);
  EXPECT_TRUE(diverted[0].ends_with("diverted n=1")) << diverted[0];
  const auto own = linesOf(current());
  ASSERT_EQ(own.size(), 2u) << current();
  EXPECT_TRUE(own[0].ends_with("own")) << own[0];
  EXPECT_TRUE(own[1].ends_with("own-again")) << own[1];
}

}  // namespace
}  // namespace tavrin
