// A second start reaching the running instance: the reopen and toggle lines
// over the socket in the lock's folder, each reaching its own handler, a stale
// socket file replaced, and no answer when nothing listens.
#include "platform/desktop/reopen_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstdio>

#include "platform/run_loop.h"
#include "support/temp_dir.h"

namespace tavrin::platform {
namespace {

class ReopenChannelTest : public ::testing::Test {
 protected:
  RunLoop loop_;
  MainRunLoopOverride mainLoop_{loop_};
  testing::TempDir dir_;
  std::filesystem::path socket_ = dir_.path() / ReopenChannel::kSocketName;
};

TEST_F(ReopenChannelTest, ASecondStartMakesTheRunningOneReopenEachTime) {
  testing::writeFile(socket_, "left by an instance that crashed");
  int reopened = 0;
  int toggled = 0;
  auto channel = ReopenChannel::listen(socket_, {[&reopened] { ++reopened; }, [&toggled] { ++toggled; }});
  ASSERT_TRUE(channel) << channel.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(socket_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0077, 0U) << "only its owner may connect";
  EXPECT_TRUE(ReopenChannel::send(socket_));
  EXPECT_TRUE(loop_.runUntil([&] { return reopened == 1; }, 5));
  EXPECT_TRUE(ReopenChannel::send(socket_));
  EXPECT_TRUE(loop_.runUntil([&] { return reopened == 2; }, 5));
  EXPECT_TRUE(ReopenChannel::send(socket_, ReopenChannel::Request::toggle));
  EXPECT_TRUE(loop_.runUntil([&] { return toggled == 1; }, 5));
  EXPECT_EQ(reopened, 2) << "a toggle is no reopen";
  channel->reset();
  EXPECT_FALSE(std::filesystem::exists(socket_)) << "the socket goes with the instance";
  EXPECT_FALSE(ReopenChannel::send(socket_));
}

TEST_F(ReopenChannelTest, SomethingElseOnTheSocketIsNoReopen) {
  int reopened = 0;
  auto channel = ReopenChannel::listen(socket_, {[&reopened] { ++reopened; }, nullptr});
  ASSERT_TRUE(channel) << channel.error().message;
  // A toggle nobody handles is dropped.
  ASSERT_TRUE(ReopenChannel::send(socket_, ReopenChannel::Request::toggle));
  ASSERT_TRUE(ReopenChannel::send(socket_));
  ASSERT_TRUE(loop_.runUntil([&] { return reopened == 1; }, 5));
  // A stray client that says something else.
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_.c_str());
  ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(writeAll(fd.get(), "quit\n"));
  fd.reset();
  loop_.runUntil([] { return false; }, 0.3);
  EXPECT_EQ(reopened, 1);
}

}  // namespace
}  // namespace tavrin::platform
