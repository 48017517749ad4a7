#include "text/correction_learn.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "platform/unicode.h"
#include "text/text_unicode.h"

namespace tavrin {

namespace {

struct Block {
  std::size_t a = 0, b = 0, size = 0;
};

struct Rect {
  std::size_t alo, ahi, blo, bhi;
};

using Positions = std::unordered_map<std::string, std::vector<std::size_t>>;

// Longest common run inside the rectangle; earliest in a, then in b, wins ties.
Block longestMatch(const std::vector<std::string>& a, const Positions& positionsInB, const Rect& r) {
  Block best{r.alo, r.blo, 0};
  std::unordered_map<std::size_t, std::size_t> previous;
  for (std::size_t i = r.alo; i < r.ahi; ++i) {
    std::unordered_map<std::size_t, std::size_t> current;
    const auto found = positionsInB.find(a[i]);
    if (found != positionsInB.end()) {
      for (std::size_t j : found->second) {
        if (j < r.blo) continue;
        if (j >= r.bhi) break;
        std::size_t k = 1;
        if (j > 0) {
          const auto run = previous.find(j - 1);
          if (run != previous.end()) k = run->second + 1;
        }
        current[j] = k;
        if (k > best.size) best = Block{i - k + 1, j - k + 1, k};
      }
    }
    previous = std::move(current);
  }
  return best;
}

std::vector<Block> matchingBlocks(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  Positions positionsInB;
  for (std::size_t j = 0; j < b.size(); ++j) positionsInB[b[j]].push_back(j);

  std::vector<Block> found;
  std::vector<Rect> stack{Rect{0, a.size(), 0, b.size()}};
  while (!stack.empty()) {
    const Rect r = stack.back();
    stack.pop_back();
    const Block m = longestMatch(a, positionsInB, r);
    if (m.size == 0) continue;
    found.push_back(m);
    if (r.alo < m.a && r.blo < m.b) stack.push_back(Rect{r.alo, m.a, r.blo, m.b});
    if (m.a + m.size < r.ahi && m.b + m.size < r.bhi) {
      stack.push_back(Rect{m.a + m.size, r.ahi, m.b + m.size, r.bhi});
    }
  }
  std::sort(found.begin(), found.end(), [](const Block& x, const Block& y) {
    return std::tie(x.a, x.b, x.size) < std::tie(y.a, y.b, y.size);
  });

  std::vector<Block> merged;
  Block current{0, 0, 0};
  for (const Block& next : found) {
    if (current.a + current.size == next.a && current.b + current.size == next.b) {
      current.size += next.size;
      continue;
    }
    if (current.size > 0) merged.push_back(current);
    current = next;
  }
  if (current.size > 0) merged.push_back(current);
  merged.push_back(Block{a.size(), b.size(), 0});
  return merged;
}

struct Token {
  std::string raw;
  std::string key;
};

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> out;
  for (std::string& word : CorrectionLearn::words(text)) {
    std::string key = CorrectionLearn::normWord(word);
    if (key.empty()) continue;
    out.push_back(Token{std::move(word), std::move(key)});
  }
  return out;
}

std::vector<std::string> keysOf(const std::vector<Token>& list) {
  std::vector<std::string> keys;
  keys.reserve(list.size());
  for (const Token& t : list) keys.push_back(t.key);
  return keys;
}

std::string joinStripped(const std::vector<Token>& list, std::size_t begin, std::size_t end) {
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += ' ';
    out += CorrectionLearn::stripEdges(list[i].raw);
  }
  return out;
}

}  // namespace

bool CorrectionLearn::isEdge(char32_t scalar) {
  return platform::isPunctuation(scalar) || platform::isSymbol(scalar);
}

std::string CorrectionLearn::stripEdges(std::string_view text) {
  const std::u32string list = platform::toScalars(text);
  std::size_t begin = 0;
  std::size_t end = list.size();
  while (begin < end && isEdge(list[begin])) ++begin;
  while (end > begin && isEdge(list[end - 1])) --end;
  return text_unicode::slice(list, begin, end);
}

std::vector<std::string> CorrectionLearn::words(std::string_view text) {
  return text_unicode::splitWords(text);
}

std::string CorrectionLearn::normWord(std::string_view word) {
  return platform::foldCase(platform::toNfc(stripEdges(word)));
}

std::string CorrectionLearn::normPhrase(std::string_view text) {
  std::string out;
  for (const std::string& word : words(text)) {
    std::string key = normWord(word);
    if (key.empty()) continue;
    if (!out.empty()) out += ' ';
    out += key;
  }
  return out;
}

std::vector<Opcode> CorrectionLearn::opcodes(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::vector<Opcode> ops;
  std::size_t i = 0;
  std::size_t j = 0;
  for (const Block& block : matchingBlocks(a, b)) {
    std::string tag;
    if (i < block.a && j < block.b) {
      tag = "replace";
    } else if (i < block.a) {
      tag = "delete";
    } else if (j < block.b) {
      tag = "insert";
    }
    if (!tag.empty()) ops.push_back(Opcode{tag, i, block.a, j, block.b});
    i = block.a + block.size;
    j = block.b + block.size;
    if (block.size > 0) ops.push_back(Opcode{"equal", block.a, i, block.b, j});
  }
  return ops;
}

std::vector<CorrectionPair> CorrectionLearn::learn(std::string_view typed, std::string_view edited) {
  const std::vector<Token> a = tokens(typed);
  const std::vector<Token> b = tokens(edited);
  if (a.empty() || b.empty()) return {};

  const std::vector<Opcode> ops = opcodes(keysOf(a), keysOf(b));
  std::size_t changed = 0;
  for (const Opcode& op : ops) {
    if (op.tag != "equal") changed += std::max(op.i2 - op.i1, op.j2 - op.j1);
  }
  if (std::max(a.size(), b.size()) < 2 * changed) return {};

  std::vector<CorrectionPair> pairs;
  std::set<std::string> learned;
  for (const Opcode& op : ops) {
    if (op.tag != "replace") continue;
    const std::size_t left = op.i2 - op.i1;
    const std::size_t right = op.j2 - op.j1;
    if (left < 1 || left > maxWords || right < 1 || right > maxWords) continue;
    std::string wrong = joinStripped(a, op.i1, op.i2);
    std::string fixed = joinStripped(b, op.j1, op.j2);
    std::string phrase = normPhrase(wrong);
    if (learned.count(phrase) > 0) continue;
    if (platform::scalarCount(wrong) > maxFieldChars || platform::scalarCount(fixed) > maxFieldChars) continue;
    learned.insert(std::move(phrase));
    pairs.push_back(CorrectionPair{std::move(wrong), std::move(fixed)});
  }
  return pairs;
}

}  // namespace tavrin
