/*
 * Rewrites a macOS text by running the table's rows over it in order, each replacing its phrase
 * wherever it stands as whole words. Later rows see what earlier rows produced, so the order of
 * the table is part of the result. Matching is case-sensitive, which is why "this Mac" and "This
 * Mac" have separate rows.
 */
#include "platform/system_words.h"

#include <algorithm>
#include <cctype>

namespace tavrin::platform {
namespace {

// The cast is needed because isalpha is undefined for negative char values.
bool isLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// A phrase counts only as whole words: "a Mac" is not in "a Machine".
bool wholeWordsAt(const std::string& text, std::size_t at, std::string_view phrase) {
  // For "a Mac" at 0 in "a Machine", end is 5 and text[5] is "h", so the match is refused. An edge
  // of the phrase that is not a letter is not checked: "macOS: " may be followed by anything.
  const std::size_t end = at + phrase.size();
  if (at > 0 && isLetter(phrase.front()) && isLetter(text[at - 1])) return false;
  if (end < text.size() && isLetter(phrase.back()) && isLetter(text[end])) return false;
  return true;
}

void replaceWords(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    if (!wholeWordsAt(text, at, from)) {
      // Moves one character on, or the same refused match would be found forever.
      ++at;
      continue;
    }
    text.replace(at, from.size(), to);
    // Continues after the inserted words, so a row never rewrites its own output.
    at += to.size();
  }
}

}  // namespace

// If "Finder" ran before "the Finder", the text would become "the the file manager". A new row
// needs a non-empty macOS phrase, because wholeWordsAt reads its first and last characters, and
// the array size here and in the header must grow with it.
const std::array<SystemWordRow, 34> SystemWords::table = {{
    {"Reveal in Finder", "Show in Folder"},
    {"the Finder", "the file manager"},
    {"Finder", "the file manager"},
    {"Allow the microphone in System Settings", "Allow the microphone in the sound settings"},
    {"System Settings", "system settings"},
    // One rule for every processor here: the engine runs on any processor this
    // program is built for, and Pro asks only for 8 GB of memory.
    {"Tavrin needs a Mac with an Apple M-series chip.", "Tavrin can't run on this processor."},
    {"Needs a Mac with an Apple M-series chip.", "Can't run on this processor."},
    {"Apple Mac (M-series chip)", "Supported processor"},
    {"Not an Apple M-series Mac", "Processor not supported"},
    {"Intel Mac · Tavrin Lite", "Supported processor"},
    {"Intel Mac", "Intel processor"},
    {"Apple silicon and 8 GB of memory", "8 GB of memory"},
    {"Apple silicon", "a supported processor"},
    {"macOS version, Mac model, chip", "system version, computer model, processor"},
    {"macOS already uses", "The system already uses"},
    {"macOS: ", "System: "},
    {"beside the notch", "at the top of the screen"},
    {"the notch", "the top of the screen"},
    {"this Mac's", "this computer's"},
    {"This Mac's", "This computer's"},
    {"your Mac's", "your computer's"},
    {"Your Mac's", "Your computer's"},
    {"this Mac", "this computer"},
    {"This Mac", "This computer"},
    {"your Mac", "your computer"},
    {"Your Mac", "Your computer"},
    {"own Mac", "own computer"},
    {"a Mac", "a computer"},
    {"Mac model", "computer model"},
    {"macOS", "the system"},
    {"Mac", "computer"},
    {"Dock", "taskbar"},
    {"the menu bar", "the tray"},
    {"menu bar", "tray"},
}};

// Linux desktops see no Fn key: it never reaches the X server.
const std::array<std::string_view, 2> SystemWords::withoutMeaningOnLinux = {"Dock", "Fn"};

std::string SystemWords::say(std::string_view macText, DesktopWords words) {
  std::string out(macText);
  if (words == DesktopWords::macOS) return out;
  for (const SystemWordRow& row : table) replaceWords(out, row.mac, row.linuxWords);
  return out;
}

bool SystemWords::meaningful(std::string_view macTerm, DesktopWords words) {
  if (words == DesktopWords::macOS) return true;
  // The whole term is compared, so "Dock" is found but "the Dock" would count as meaningful.
  return std::find(withoutMeaningOnLinux.begin(), withoutMeaningOnLinux.end(), macTerm) == withoutMeaningOnLinux.end();
}

}  // namespace tavrin::platform
