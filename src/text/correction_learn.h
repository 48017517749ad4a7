// CorrectionLearn: turns one edit of a typed result into word-level correction
// pairs, and supplies the phrase normalisation the corrections store compares
// by. Only substitutions of one to three words by one to three words are
// learned; insertions and deletions never are, and an edit that changed more
// than half of the words teaches nothing. Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct CorrectionPair {
  std::string wrong;
  std::string right;
  bool operator==(const CorrectionPair&) const = default;
};

struct Opcode {
  std::string tag;  // "equal", "replace", "delete", "insert"
  std::size_t i1 = 0, i2 = 0, j1 = 0, j2 = 0;
  bool operator==(const Opcode&) const = default;
};

struct CorrectionLearn {
  static constexpr std::size_t maxWords = 3;
  static constexpr std::size_t maxEntries = 500;
  static constexpr std::size_t maxFieldChars = 80;

  // Punctuation or a symbol.
  static bool isEdge(char32_t scalar);
  static std::string stripEdges(std::string_view text);
  static std::vector<std::string> words(std::string_view text);
  // Edges stripped, NFC, case folded without a locale.
  static std::string normWord(std::string_view word);
  // Normalised words joined by one space; empty words dropped.
  static std::string normPhrase(std::string_view text);
  // The edit script between two key lists (longest matching blocks, no junk).
  static std::vector<Opcode> opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b);
  static std::vector<CorrectionPair> learn(std::string_view typed, std::string_view edited);
};

}  // namespace tavrin
