/*
 * Exercises local history from the in-memory document up to the file on disk. Entries come in
 * through append, which dates them and cuts their texts, while prune drops entries by age, date
 * and length; encode and decode carry the document to and from JSON. The file functions build on
 * this, and their fixture gives each test its own folder and log. Times are fixed offsets from kT,
 * so the age limits can be tested to the second.
 */
#include "text/local_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "platform/dates.h"
#include "platform/json.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "support/temp_dir.h"
#include "text_test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::CapturedLog;
using tavrin::testing::readFile;
using tavrin::testing::TempDir;
using tavrin::testing::writeFile;

// This is 2027-01-15T08:00:00Z. The dates written out as text in the tests below are chosen
// relative to it, so changing one means changing the others.
constexpr double kT = 1'800'000'000.0;

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Builds an entry without going through append, so a test can give it a malformed date or a text
// beyond the length limit.
LocalHistoryEntry entryAt(const std::string& createdAt, std::string text = "t", std::string raw = "r") {
  return LocalHistoryEntry{"id", createdAt, std::move(text), std::move(raw), "en"};
}

TEST(LocalHistoryDocumentTest, KeepsTheNewest50WithTheirOwnRawText) {
  LocalHistoryDocument document;
  // With 55 appends and room for 50, the five oldest (text0 to text4) fall out, which leaves text5
  // at the front and the newest at the back.
  for (int j = 0; j < 55; ++j) {
    document.append("text" + std::to_string(j), "raw" + std::to_string(j), "ta", kT);
  }
  ASSERT_EQ(document.entries.size(), 50u);
  EXPECT_EQ(document.entries.front().text, "text5");
  EXPECT_EQ(document.entries.back().rawText, "raw54");
  EXPECT_EQ(document.entries.back().createdAt, "2027-01-15T08:00:00Z");
  EXPECT_EQ(document.entries.back().language, "ta");
  EXPECT_TRUE(platform::Uuid::isValid(document.entries.back().id));

  // 691,200 seconds are eight days, one more than entries are kept, so nothing remains.
  document.prune(kT + 691'200);
  EXPECT_TRUE(document.entries.empty());
}

struct PruneCase {
  const char* name;
  LocalHistoryEntry entry;
  bool kept;
};

class PruneTable : public ::testing::TestWithParam<PruneCase> {};

TEST_P(PruneTable, KeepsOnlyDatedRecentShortEntries) {
  LocalHistoryDocument document;
  document.entries.push_back(GetParam().entry);
  document.prune(kT);
  EXPECT_EQ(document.entries.size(), GetParam().kept ? 1u : 0u) << GetParam().name;
}

// The age limit is 7 x 86,400 = 604,800 seconds and is inclusive: that age stays, one second more
// goes. The offset form 09:00+01:00 is the same instant as kT, so it is kept and not taken for a
// future date. Both texts may hold 32,768 characters, and prune drops a longer entry instead of
// cutting it.
INSTANTIATE_TEST_SUITE_P(
    Retention, PruneTable,
    ::testing::Values(PruneCase{"now", entryAt(platform::formatIso8601Utc(kT)), true},
                      PruneCase{"exactly 7 days", entryAt(platform::formatIso8601Utc(kT - 604'800)), true},
                      PruneCase{"a second older", entryAt(platform::formatIso8601Utc(kT - 604'801)), false},
                      PruneCase{"in the future", entryAt(platform::formatIso8601Utc(kT + 1)), false},
                      PruneCase{"fractional seconds", entryAt("2027-01-15T07:59:59.250Z"), true},
                      PruneCase{"offset form", entryAt("2027-01-15T09:00:00+01:00"), true},
                      PruneCase{"undated", entryAt("yesterday"), false},
                      PruneCase{"text too long", entryAt(platform::formatIso8601Utc(kT), std::string(32769, 'a')), false},
                      PruneCase{"raw too long", entryAt(platform::formatIso8601Utc(kT), "t", std::string(32769, 'a')), false},
                      PruneCase{"text at the limit", entryAt(platform::formatIso8601Utc(kT), std::string(32768, 'a')), true}));

TEST(LocalHistoryDocumentTest, CutsTextsAndFitsOneMebibyte) {
  LocalHistoryDocument document;
  // The letter takes three bytes in UTF-8, so a text cut to 32,768 scalars is 98,304 bytes and an
  // entry with two of them is at least 196,608. At most five such entries fit in one mebibyte, so
  // the size limit removes entries long before the limit of 50 does.
  const std::string tamil = repeated("த", 40'000);
  for (int i = 0; i < 15; ++i) document.append(tamil, tamil, "ta", kT);
  EXPECT_LE(document.encode().size(), LocalHistoryDocument::maxBytes);
  EXPECT_LT(document.entries.size(), 15u);
  for (const auto& entry : document.entries) {
    // The cut counts Unicode scalars, not bytes; a byte count would give Tamil a third of the room
    // that English gets.
    EXPECT_EQ(platform::scalarCount(entry.text), 32'768u);
    EXPECT_EQ(platform::scalarCount(entry.rawText), 32'768u);
  }
  // A single entry that cannot shrink further is still kept.
  LocalHistoryDocument one;
  one.append(repeated("\x01", 40'000), repeated("\x01", 40'000), "en", kT);
  EXPECT_EQ(one.entries.size(), 1u);
}

TEST(LocalHistoryDocumentTest, UnknownVersionIsRefused) {
  LocalHistoryDocument document;
  document.version = 2;
  // A try block is used because the message and domain are checked as well as the type.
  // ADD_FAILURE catches the case where prune returns normally.
  try {
    document.prune(kT);
    ADD_FAILURE() << "no error";
  } catch (const DomainError& error) {
    EXPECT_STREQ(error.what(), LocalHistoryDocument::versionMessage);
    EXPECT_EQ(error.domain(), "VemoTextRules");
  }
  EXPECT_THROW(document.append("a", "b", "en", kT), DomainError);
}

TEST(LocalHistoryDocumentTest, EncodesInFieldOrderAndDecodesStrictly) {
  LocalHistoryDocument document;
  document.append("a/b", "raw", "en", kT);
  const std::string bytes = document.encode();
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. It
  // pins the key order, with version first and id leading each entry.
  EXPECT_EQ(bytes.rfind("{\"version\":1,\"entries\":[{\"id\":", 0), 0u);
  EXPECT_NE(bytes.find("a\\/b"), std::string::npos);  // the platform encoder's escaping
  const LocalHistoryDocument back = LocalHistoryDocument::decode(bytes);
  EXPECT_EQ(back.entries, document.entries);
  // One bad shape fails the whole decode: a wrong top-level type, a missing key, an entry lacking
  // fields, or a version stored as a string. No partial document comes back.
  for (const char* bad : {"[]", "{}", R"({"version":1})", R"({"version":1,"entries":[{"id":"x"}]})",
                          R"({"version":"1","entries":[]})"}) {
    EXPECT_THROW(LocalHistoryDocument::decode(bad), DomainError) << bad;
  }
}

// The path is computed from the temporary folder, so data must stay declared before file. The
// captured log lives in a separate folder and adds nothing to the one under test.
class LocalHistoryFileTest : public ::testing::Test {
 protected:
  TempDir data;
  CapturedLog captured;
  fs::path file = historyURL(data.path());
};

TEST_F(LocalHistoryFileTest, SavesPrivatelyAndRoundTrips) {
  EXPECT_EQ(file, data.path() / "Local History" / "history.json");
  // The result is an optional warning, so false means the save went through without one.
  EXPECT_FALSE(saveLocalHistory(file, "hello", "hello raw", "en", kT, captured.log()));
  EXPECT_FALSE(saveLocalHistory(file, "second", "raw", "en", kT + 1, captured.log()));
  const LocalHistoryDocument document = readLocalHistory(file);
  ASSERT_EQ(document.entries.size(), 2u);
  EXPECT_EQ(document.entries[0].text, "hello");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // Only the owner may read or write the file, since it holds dictated text.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LocalHistoryFileTest, OtherVersionIsNeverChanged) {
  const std::string stored = R"({"version":2,"entries":[]})";
  writeFile(file, stored);
  // Saving reports the refusal as a returned message, while pruning throws it. Both must leave the
  // stored bytes alone, or a document in another format would be lost.
  EXPECT_EQ(saveLocalHistory(file, "a", "b", "en", kT, captured.log()),
            std::string(LocalHistoryDocument::versionMessage));
  EXPECT_EQ(readFile(file), stored);
  EXPECT_THROW(pruneLocalHistory(file, kT), DomainError);
  EXPECT_EQ(readFile(file), stored);
}

TEST_F(LocalHistoryFileTest, UnreadableFileIsKeptAsideAndHistoryGoesOn) {
  // The JSON breaks off in the middle of an entry, so it cannot be decoded. Saving moves it aside
  // and starts a new document, which then holds just the entry being saved.
  writeFile(file, "{\"version\":1,\"entries\":[trunc");
  EXPECT_FALSE(saveLocalHistory(file, "a", "b", "en", kT, captured.log()));
  EXPECT_EQ(readLocalHistory(file).entries.size(), 1u);
  int aside = 0;
  for (const auto& item : fs::directory_iterator(file.parent_path())) {
    // Only the fixed part of the name is matched here, and the contents show that the damaged
    // bytes were kept unchanged.
    if (item.path().filename().string().rfind("history.json.unreadable-", 0) == 0) {
      ++aside;
      EXPECT_EQ(readFile(item.path()), "{\"version\":1,\"entries\":[trunc");
    }
  }
  EXPECT_EQ(aside, 1);
  EXPECT_NE(captured.text().find("history unreadable-kept"), std::string::npos);
}

TEST_F(LocalHistoryFileTest, LinkedFileIsRefusedAndNotWrittenThrough) {
  const fs::path real = data / "elsewhere.json";
  LocalHistoryDocument document;
  document.append("x", "y", "en", kT);
  writeFile(real, document.encode());
  fs::create_directories(file.parent_path());
  fs::create_symlink(real, file);
  EXPECT_THROW(readLocalHistory(file), DomainError);
  // 700,000 seconds is past the 604,800 limit, so a prune that followed the link would have
  // dropped the entry and rewritten the target. The comparison below would then fail.
  EXPECT_THROW(pruneLocalHistory(file, kT + 700'000), DomainError);
  EXPECT_EQ(readFile(real), document.encode());
}

// A link in place of the "Local History" folder: nothing behind it is read,
// rewritten, set aside, removed or re-permissioned.
TEST_F(LocalHistoryFileTest, LinkedFolderIsRefusedAndNothingBehindItIsTouched) {
  const fs::path elsewhere = data / "elsewhere";
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0755);
  LocalHistoryDocument document;
  document.append("x", "y", "en", kT);
  writeFile(elsewhere / "history.json", document.encode());
  // The link replaces the parent folder, and the history file behind it is an ordinary one. A
  // check of the file alone would not notice the link.
  fs::create_symlink(elsewhere, file.parent_path());

  // The entry behind the link is already too old at this time, so a save that followed the link
  // would change the file by pruning as well as by adding.
  const auto warning = saveLocalHistory(file, "new", "new", "en", kT + 700'000, captured.log());
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("not a real folder"), std::string::npos) << *warning;
  EXPECT_THROW(pruneLocalHistory(file, kT + 700'000), DomainError);
  EXPECT_TRUE(clearLocalHistoryFile(file, captured.log()));
  EXPECT_EQ(readFile(elsewhere / "history.json"), document.encode());
  // A second regular file here would mean that something had been set aside or written through the
  // link.
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(elsewhere)) entries += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1U);
  struct stat info {};
  ASSERT_EQ(::stat(elsewhere.c_str(), &info), 0);
  // The folder starts with mode 0755, so tightening it to private permissions through the link
  // would show here.
  EXPECT_EQ(info.st_mode & 0777, 0755U);
}

TEST_F(LocalHistoryFileTest, RetentionRewritesOnlyWhenSomethingWentAndNotes) {
  EXPECT_FALSE(pruneLocalHistory(file, kT));  // no file
  ASSERT_FALSE(saveLocalHistory(file, "old", "r", "en", kT, captured.log()));
  ASSERT_FALSE(saveLocalHistory(file, "new", "r", "en", kT + 600'000, captured.log()));
  const auto before = fs::last_write_time(file);
  // At kT + 604,800 the first entry is exactly seven days old and stays, so the file is not
  // rewritten and its modification time holds. One second later the entry goes and the call
  // returns true.
  EXPECT_FALSE(pruneLocalHistory(file, kT + 604'800));
  EXPECT_EQ(fs::last_write_time(file), before);
  EXPECT_TRUE(pruneLocalHistory(file, kT + 604'801));
  ASSERT_EQ(readLocalHistory(file).entries.size(), 1u);
  EXPECT_EQ(readLocalHistory(file).entries[0].text, "new");

  bool recoveriesRan = false;
  // A false result means no error message, not that the work was skipped: the flag shows that the
  // callback ran.
  EXPECT_FALSE(applyLocalRetention(file, kT + 604'801, [&] { recoveriesRan = true; }));
  EXPECT_TRUE(recoveriesRan);
  // An exception from the callback comes back as a message. At kT the remaining entry lies 600,000
  // seconds in the future, which prune would drop, so its survival shows that a failed callback
  // leaves the history unpruned.
  const auto failed = applyLocalRetention(file, kT, [] { throw textRulesError("recovery failed"); });
  EXPECT_EQ(failed, std::string("recovery failed"));
  EXPECT_EQ(readLocalHistory(file).entries.size(), 1u);
}

TEST_F(LocalHistoryFileTest, ClearRemovesTheFileOrReportsFailure) {
  // Clearing when there is no file counts as a failure and returns a message, so the user is not
  // told that something was removed.
  const auto missing = clearLocalHistoryFile(file, captured.log());
  EXPECT_TRUE(missing.has_value());
  ASSERT_FALSE(saveLocalHistory(file, "a", "b", "en", kT, captured.log()));
  EXPECT_FALSE(clearLocalHistoryFile(file, captured.log()));
  EXPECT_FALSE(fs::exists(file));
  // The log is read after both calls, so it holds the failure line from the first and the change
  // line from the second.
  const std::string log = captured.text();
  EXPECT_NE(log.find("history clear-failed error="), std::string::npos);
  EXPECT_NE(log.find("settings change key=localHistory value=cleared"), std::string::npos);
}

TEST_F(LocalHistoryFileTest, PrivateRoundTripMatchesTheSelfTest) {
  LocalHistoryDocument document;
  const std::string tamil = repeated("த", 40'000);
  for (int i = 0; i < 15; ++i) document.append(tamil, tamil, "ta", kT);
  const fs::path target = data / "history.json";
  PrivateLocalFile::write(document.encode(), target);
  const LocalHistoryDocument back = LocalHistoryDocument::decode(PrivateLocalFile::read(target));
  EXPECT_EQ(back.entries.size(), document.entries.size());
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // The wider mask 07777 also covers the set-user, set-group and sticky bits, so none of those may
  // be set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
}  // namespace tavrin
