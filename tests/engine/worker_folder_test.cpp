// File access in a folder the sandboxed worker can write to.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "engine/worker_folder.h"
#include "engine/worker_input.h"
#include "support/temp_dir.h"

namespace tavrin::testing {
namespace {

TEST(WorkerFolderTest, CreatesAPrivateFolderWithoutParents) {
  TempDir dir;
  const auto folder = worker_folder::create(dir.path());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(folder.filename().string().rfind("vemo-dictation-worker-", 0), 0u);
  EXPECT_THROW(worker_folder::create(dir / "missing"), std::exception);
}

TEST(WorkerFolderTest, TailRefusesLinksAndFifosAndCapsWhatItReads) {
  TempDir dir;
  writeFile(dir / "secret", "secret words\n");
  std::filesystem::create_symlink(dir / "secret", dir / "link");
  // Nobody opens the FIFO for writing, so a plain blocking open for reading would wait for ever
  // and the test would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(worker_folder::readTail(dir / "link", 1024));
  EXPECT_FALSE(worker_folder::readTail(dir / "fifo", 1024));  // and does not block
  EXPECT_FALSE(worker_folder::readTail(dir / "missing", 1024));

  std::string big;
  for (int i = 0; i < 1000; ++i) big += "line " + std::to_string(i) + "\n";
  writeFile(dir / "log", big);
  const auto tail = worker_folder::readTail(dir / "log", 100);
  ASSERT_TRUE(tail);
  EXPECT_LE(tail->size(), 100u);
  EXPECT_EQ(tail->rfind("line ", 0), 0u);  // starts at a whole line
  EXPECT_EQ(tail->substr(tail->size() - 9), "line 999\n");
}

TEST(WorkerFolderTest, NewFilesAreExclusiveAndNeverWrittenThroughALink) {
  TempDir dir;
  writeFile(dir / "target", "keep");
  std::filesystem::create_symlink(dir / "target", dir / "planted");
  EXPECT_LT(worker_folder::createLogForWriting(dir / "planted"), 0);
  // copyIn reports success as 0, while createLogForWriting reports a refusal as a negative number.
  EXPECT_NE(worker_folder::copyIn(dir / "target", dir / "planted"), 0);
  EXPECT_EQ(readFile(dir / "target"), "keep");
  EXPECT_NE(worker_folder::copyIn(dir / "planted", dir / "copy"), 0);  // a linked source is refused too

  ASSERT_EQ(worker_folder::copyIn(dir / "target", dir / "copy"), 0);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "copy").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(readFile(dir / "copy"), "keep");
}

TEST(WorkerFolderTest, RemovalDoesNotFollowLinksOutOfTheFolder) {
  TempDir dir;
  writeFile(dir / "outside" / "precious", "data");
  const auto folder = dir / "worker";
  std::filesystem::create_directories(folder / "nested" / "deeper");
  writeFile(folder / "nested" / "deeper" / "file", "x");
  std::filesystem::create_directory_symlink(dir / "outside", folder / "escape");
  // The link itself has to go with the folder, but a removal that descended through it would
  // delete precious.
  worker_folder::removeTree(folder);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(readFile(dir / "outside" / "precious"), "data");
}

TEST(WorkerInputPipeTest, QueuesWhatDoesNotFitAndKeepsTheOrder) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  WorkerInputPipe input{platform::UniqueFd(fds[1])};
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    // Forty lines of 16,385 bytes make 655,400, ten times the 65,536 a Linux pipe holds by
    // default, so most of them must be queued. The letter changes from line to line, which makes a
    // swap show up.
    const std::string line = std::string(16'384, static_cast<char>('a' + i % 26)) + "\n";
    ASSERT_TRUE(input.write(line));  // returns at once though nobody reads yet
    expected += line;
  }
  EXPECT_GT(input.pendingBytes(), 0u);
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    // The loop counts bytes because input still holds the write end open, so waiting for end of
    // file would hang.
    while (received.size() < expected.size()) {
      const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  });
  // Joining first lets received be read below without a lock.
  reader.join();
  EXPECT_EQ(received, expected);
  ::close(fds[0]);
}

TEST(WorkerInputPipeTest, AGoneReaderFailsTheWriteWithoutASignal) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  ::close(fds[0]);
  WorkerInputPipe input{platform::UniqueFd(fds[1])};
  // Writing to a pipe with no read end raises SIGPIPE, whose default action ends the process.
  EXPECT_FALSE(input.write("{\"id\":\"x\"}\n"));
  EXPECT_FALSE(input.isOpen());
  // The failed write has already closed the pipe, so this second close must do no harm.
  input.close();
  EXPECT_FALSE(input.write("more\n"));
}

}  // namespace
}  // namespace tavrin::testing
