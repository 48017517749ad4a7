/*
 * Checks the plain-text listing of stored history against a fixed clock. A document is filled by
 * hand and passed to the listing with the current time, which decides the entries that appear; a
 * fixed sentence stands in when none qualify.
 */
#include "text/local_history_listing.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

LocalHistoryEntry entry(const std::string& createdAt, const std::string& text, const std::string& language = "en") {
  return {"id-" + text, createdAt, text, "raw " + text, language};
}

TEST(LocalHistoryListing, ListsTheLastSevenDaysNewestFirst) {
  // 2026-01-08T00:00:00Z
  const double now = 1767830400;
  LocalHistoryDocument document;
  // The window ends at now and starts 604,800 seconds earlier, at 2026-01-01T00:00:00Z, with both
  // ends included. A future or unparseable date leaves an entry out.
  document.entries = {
      entry("2026-01-01T00:00:00Z", "exactly seven days"),
      entry("2025-12-31T23:59:59Z", "one second too old"),
      entry("2026-01-07T10:00:00.250Z", "with fraction", "ta"),
      entry("2026-01-08T00:00:01Z", "in the future"),
      entry("not a date", "undated"),
      entry("2026-01-08T00:00:00Z", "just now"),
  };
  EXPECT_EQ(LocalHistoryListing::text(document, now),
            "2026-01-08T00:00:00Z · en\njust now\n\n"
            "2026-01-07T10:00:00.250Z · ta\nwith fraction\n\n"
            "2026-01-01T00:00:00Z · en\nexactly seven days");
}

TEST(LocalHistoryListing, NothingRecentSaysSo) {
  LocalHistoryDocument document;
  EXPECT_EQ(LocalHistoryListing::text(document, 1767830400), "No entries from the last 7 days.");
  document.entries = {entry("2020-01-01T00:00:00Z", "old")};
  EXPECT_EQ(LocalHistoryListing::text(document, 1767830400), "No entries from the last 7 days.");
}

}  // namespace
}  // namespace tavrin
