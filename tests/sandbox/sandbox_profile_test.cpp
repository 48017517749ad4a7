/*
 * Pins down which profile texts parseSandboxProfile takes, using strings built from shared
 * fragments. An accepted text must yield the decoded folder and the port, if one is given. A
 * refused one must yield no profile and a non-empty error.
 */
#include "sandbox_profile.h"

#include <gtest/gtest.h>

using tavrin::sandbox::parseSandboxProfile;

namespace {

const std::string kHead = "(version 1)(allow default)(deny network*)";
// The doubled backslashes put \/ into the profile text, the JSON escape for a slash, so the parser
// has to decode the folder to arrive at /tmp/w.
const std::string kFiles = "(deny file-write*)(allow file-write* (subpath \"\\/tmp\\/w\") (literal \"/dev/null\"))";
const std::string kNet = "(allow network-outbound (remote tcp \"localhost:11434\"))";

TEST(SandboxProfile, AcceptsTheTwoFormsTheApplicationWrites) {
  auto plain = parseSandboxProfile(kHead + kFiles);
  ASSERT_TRUE(plain.profile) << plain.error;
  EXPECT_EQ(plain.profile->writableFolder, "/tmp/w");
  EXPECT_FALSE(plain.profile->allowedTcpPort);

  auto withPort = parseSandboxProfile(kHead + kNet + kFiles);
  ASSERT_TRUE(withPort.profile) << withPort.error;
  EXPECT_EQ(withPort.profile->allowedTcpPort, 11434);
}

TEST(SandboxProfile, DecodesTheFolderAsJsonString) {
  auto parsed = parseSandboxProfile(
      kHead + "(deny file-write*)(allow file-write* (subpath \"\\/tmp\\/a \\\"b\\\"\\u00e9\") (literal \"/dev/null\"))");
  ASSERT_TRUE(parsed.profile) << parsed.error;
  EXPECT_EQ(parsed.profile->writableFolder, "/tmp/a \"b\"\xc3\xa9");
}

TEST(SandboxProfile, RefusesEverythingElse) {
  const std::string cases[] = {
      "",
      "(version 1)(allow default)",
      kHead,
      kFiles,
      kHead + kFiles + " ",
      kHead + kFiles + "(allow network*)",
      kHead + "(allow network-outbound (remote tcp \"localhost:0\"))" + kFiles,
      kHead + "(allow network-outbound (remote tcp \"localhost:65536\"))" + kFiles,
      kHead + "(allow network-outbound (remote tcp \"example.com:80\"))" + kFiles,
      kHead + "(deny file-write*)(allow file-write* (subpath \"relative\") (literal \"/dev/null\"))",
      kHead + "(deny file-write*)(allow file-write* (subpath \"\\/tmp) (literal \"/dev/null\"))",
      kHead + "(deny file-write*)(allow file-write* (subpath \"\\/a\\u0000b\") (literal \"/dev/null\"))",
      kHead + "(deny file-write*)(allow file-write* (subpath \"/\") (literal \"/etc/passwd\"))",
  };
  for (const auto& text : cases) {
    auto parsed = parseSandboxProfile(text);
    EXPECT_FALSE(parsed.profile) << text;
    EXPECT_FALSE(parsed.error.empty()) << text;
  }
}

}  // namespace
