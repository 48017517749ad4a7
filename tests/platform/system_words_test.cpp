/*
 * Checks the rewriting of interface texts written for the Mac into words that fit a Linux desktop.
 * One table runs through say() for both desktops, so a case proves the Linux wording and also that
 * macOS gets its text back unchanged. The other tests cover word boundaries, the replacement table
 * itself and the terms that have no counterpart on Linux.
 */
#include "platform/system_words.h"

#include <gtest/gtest.h>

namespace tavrin::platform {
namespace {

constexpr auto kLinux = DesktopWords::linuxDesktop;

TEST(SystemWords, MacTermsBecomeLinuxWordsAndMacOSKeepsThem) {
  // Whole phrases take precedence over single words: "Reveal in Finder" gives "Show in Folder",
  // while a lone "the Finder" gives "the file manager". A new table row must not let a short term
  // break up a longer phrase that contains it.
  const std::pair<const char*, const char*> cases[] = {
      {"Check this Mac", "Check this computer"},
      {"Your Mac is low on memory", "Your computer is low on memory"},
      {"Using this Mac's microphone", "Using this computer's microphone"},
      {"On this Mac", "On this computer"},
      {"Your AI, on your own Mac", "Your AI, on your own computer"},
      {"Reveal in Finder", "Show in Folder"},
      {"sorted the way the Finder sorts", "sorted the way the file manager sorts"},
      // The microphone's settings are the sound settings there.
      {"Allow the microphone in System Settings", "Allow the microphone in the sound settings"},
      {"“Allow” opens System Settings.", "“Allow” opens system settings."},
      {"Off: Tavrin lives only in the menu bar.", "Off: Tavrin lives only in the tray."},
      // One rule for every processor: Pro needs only the memory.
      {"Needs a Mac with an Apple M-series chip.", "Can't run on this processor."},
      {"Apple Mac (M-series chip)", "Supported processor"},
      {"Intel Mac · Tavrin Lite", "Supported processor"},
      {"Pro needs Apple silicon and 8 GB of memory.", "Pro needs 8 GB of memory."},
      {"Needs a Mac with Apple silicon.", "Needs a computer with a supported processor."},
      {"The small pill beside the notch: wave", "The small pill at the top of the screen: wave"},
      {"macOS already uses this shortcut. Pick another.", "The system already uses this shortcut. Pick another."},
      {"Already downloaded on this Mac.", "Already downloaded on this computer."},
  };
  for (const auto& [mac, wanted] : cases) {
    EXPECT_EQ(SystemWords::say(mac, kLinux), wanted) << mac;
    EXPECT_EQ(SystemWords::say(mac, DesktopWords::macOS), mac);
  }
}

TEST(SystemWords, OnlyWholeWordsAreReplaced) {
  EXPECT_EQ(SystemWords::say("a Machine and a Mac", kLinux), "a Machine and a computer");
  // Both words contain a term, Mac and Dock, but letters follow it, so neither is touched.
  EXPECT_EQ(SystemWords::say("iMacro, Docker", kLinux), "iMacro, Docker");
  EXPECT_EQ(SystemWords::say("", kLinux), "");
}

TEST(SystemWords, NoLinuxWordNamesAMacThing) {
  // This walks the table rather than the output of say(), so a row that no case above uses is
  // covered too. The search is for a plain substring with exact case: even "Machine" in a Linux
  // text would fail.
  for (const SystemWordRow& row : SystemWords::table) {
    for (const char* term : {"Mac", "Finder", "Dock", "System Settings", "Apple", "notch", "menu bar"}) {
      EXPECT_EQ(std::string(row.linuxWords).find(term), std::string::npos) << row.mac;
    }
  }
}

TEST(SystemWords, TheDockAndTheFnKeyHaveNoMeaningOnLinux) {
  EXPECT_FALSE(SystemWords::meaningful("Dock", kLinux));
  EXPECT_TRUE(SystemWords::meaningful("Dock", DesktopWords::macOS));
  EXPECT_FALSE(SystemWords::meaningful("Fn", kLinux));
  EXPECT_TRUE(SystemWords::meaningful("Fn", DesktopWords::macOS));
  // Finder stays meaningful because Linux has a word to put in its place.
  EXPECT_TRUE(SystemWords::meaningful("Finder", kLinux));
}

}  // namespace
}  // namespace tavrin::platform
