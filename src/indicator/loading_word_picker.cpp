/*
 * Draws a word from a fixed list, leaving out the one drawn before, and remembers the result for
 * the next draw. The source of chance is passed in, so a fixed function makes the sequence
 * repeatable. The first call chooses among 34 words, later ones among 33.
 */
#include "indicator/loading_word_picker.h"

#include <algorithm>
#include <random>
#include <vector>

namespace tavrin {

const std::array<std::string, 34>& LoadingWordPicker::words() {
  static const std::array<std::string, 34> list = {
      "Mumbling…",         "Murmuring…",      "Babbling…",      "Yapping…",         "Chattering…",
      "Whispering…",       "Humming…",        "Echoing…",       "Lip-reading…",     "Ear-wiggling…",
      "Tongue-twisting…",  "Word-wrangling…", "Wordsmithing…",  "Vowel-hunting…",   "Letter-juggling…",
      "Syllabling…",       "Unscrambling…",   "Untangling…",    "Deciphering…",     "Wordifying…",
      "Textifying…",       "Scribbling…",     "Doodling…",      "Inking…",          "Quilling…",
      "Penning…",          "Clickety-clacking…", "Typewriting…", "Musing…",          "Noodling…",
      "Pondering…",        "Percolating…",    "Simmering…",     "Marinating…"};
  return list;
}

LoadingWordPicker::Random LoadingWordPicker::defaultRandom() {
  return [](int n) {
    thread_local std::mt19937 engine{std::random_device{}()};
    // Answers before the distribution is built, because its upper bound must not fall below its
    // lower one.
    if (n <= 1) return 0;
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
}

LoadingWordPicker::LoadingWordPicker(Random random) : random_(std::move(random)) {
  // An empty function would throw when called, so it is replaced by the default.
  if (!random_) random_ = defaultRandom();
}

std::string LoadingWordPicker::next() {
  // Pointers into the static list avoid copying the words and stay valid, since that list lives
  // until the program ends.
  std::vector<const std::string*> candidates;
  for (const std::string& word : words()) {
    if (!last_ || word != *last_) candidates.push_back(&word);
  }
  int count = static_cast<int>(candidates.size());
  // Keeps an answer outside 0 ..< count from indexing past the candidates. The clamp needs count
  // to be at least 1, which the list of distinct words ensures.
  int i = std::clamp(random_(count), 0, count - 1);
  last_ = *candidates[static_cast<std::size_t>(i)];
  return *last_;
}

}  // namespace tavrin
