#include "text/correction_learn.h"

#include <algorithm>
#include <cstdint>
#include <optional>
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

// The keys as small integers, so runs compare by number.
std::vector<std::uint32_t> interned(const std::vector<std::string>& keys,
                                    std::unordered_map<std::string, std::uint32_t>& ids) {
  std::vector<std::uint32_t> out;
  out.reserve(keys.size());
  for (const std::string& key : keys) out.push_back(ids.try_emplace(key, std::uint32_t(ids.size())).first->second);
  return out;
}

// A suffix automaton of one range of b: every run of b in the range is a path
// from the root, and each state knows where its runs first end. Built in
// linear time, so a longest match costs the two ranges' lengths however often
// a word repeats.
class RunIndex {
 public:
  RunIndex(const std::vector<std::uint32_t>& b, std::size_t blo, std::size_t bhi) {
    states_.reserve(2 * (bhi - blo) + 1);
    states_.push_back(State{0, -1, 0, 0});
    edges_.reserve(3 * (bhi - blo));
    int last = 0;
    for (std::size_t j = blo; j < bhi; ++j) last = extend(last, b[j], j);
  }

  // The state reached from `state` by `symbol`, or -1.
  int next(int state, std::uint32_t symbol) const {
    const auto found = edges_.find(key(state, symbol));
    return found == edges_.end() ? -1 : found->second;
  }
  std::size_t length(int state) const { return states_[std::size_t(state)].length; }
  int link(int state) const { return states_[std::size_t(state)].link; }
  // Where in b the runs of `state` first end.
  std::size_t firstEnd(int state) const { return states_[std::size_t(state)].firstEnd; }

 private:
  struct State {
    std::size_t length;
    int link;
    std::size_t firstEnd;
    std::size_t firstEdge;  // head of this state's list in `symbols_`, 0 when none
  };
  struct Symbol {
    std::uint32_t symbol;
    std::size_t nextEdge;
  };

  static std::uint64_t key(int state, std::uint32_t symbol) {
    return (std::uint64_t(std::uint32_t(state)) << 32) | symbol;
  }

  // Only ever adds an edge the state lacks.
  void addEdge(int from, std::uint32_t symbol, int to) {
    edges_.emplace(key(from, symbol), to);
    symbols_.push_back(Symbol{symbol, states_[std::size_t(from)].firstEdge});
    states_[std::size_t(from)].firstEdge = symbols_.size();
  }

  int extend(int last, std::uint32_t symbol, std::size_t at) {
    const int current = int(states_.size());
    states_.push_back(State{length(last) + 1, 0, at, 0});
    int p = last;
    while (p != -1 && next(p, symbol) == -1) {
      addEdge(p, symbol, current);
      p = link(p);
    }
    if (p == -1) return current;
    const int q = next(p, symbol);
    if (length(p) + 1 == length(q)) {
      states_[std::size_t(current)].link = q;
      return current;
    }
    const int clone = int(states_.size());
    states_.push_back(State{length(p) + 1, link(q), firstEnd(q), 0});
    for (std::size_t e = states_[std::size_t(q)].firstEdge; e != 0; e = symbols_[e - 1].nextEdge) {
      const std::uint32_t s = symbols_[e - 1].symbol;
      addEdge(clone, s, next(q, s));
    }
    while (p != -1 && next(p, symbol) == q) {
      edges_[key(p, symbol)] = clone;
      p = link(p);
    }
    states_[std::size_t(q)].link = clone;
    states_[std::size_t(current)].link = clone;
    return current;
  }

  std::vector<State> states_;
  std::vector<Symbol> symbols_;
  std::unordered_map<std::uint64_t, int> edges_;
};

// What a search of one rectangle learned: for each position of a in it, the
// longest run ending there and where that run first starts in b.
struct Profile {
  Rect rect{};
  std::size_t best = 0;
  std::vector<std::size_t> length;
  std::vector<std::size_t> startInB;
};

// Longest common run inside the rectangle; earliest in a, then in b, wins ties.
// Walking a through the automaton gives at each position the longest run ending
// there; the first position to reach the best length has the earliest start,
// and its state's first end in b the earliest start in b.
Block longestMatch(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Rect& r,
                   Profile& profile) {
  profile.rect = r;
  profile.best = 0;
  profile.length.assign(r.ahi - r.alo, 0);
  profile.startInB.assign(r.ahi - r.alo, 0);
  Block best{r.alo, r.blo, 0};
  if (r.alo >= r.ahi || r.blo >= r.bhi) return best;
  const RunIndex index(b, r.blo, r.bhi);
  int state = 0;
  std::size_t length = 0;
  for (std::size_t i = r.alo; i < r.ahi; ++i) {
    while (state != 0 && index.next(state, a[i]) == -1) {
      state = index.link(state);
      length = index.length(state);
    }
    const int to = index.next(state, a[i]);
    if (to == -1) continue;
    state = to;
    ++length;
    const std::size_t startB = index.firstEnd(state) + 1 - length;
    profile.length[i - r.alo] = length;
    profile.startInB[i - r.alo] = startB;
    if (length > best.size) best = Block{i + 1 - length, startB, length};
  }
  profile.best = best.size;
  return best;
}

// The longest run of a rectangle inside an earlier searched one, when the
// earlier search already settles it: no run there is longer than the earlier
// best, so the earliest run of that length inside wins, if the earlier search
// saw its first place in b inside too. Nothing when it cannot tell.
std::optional<Block> settledMatch(const Profile& profile, const Rect& r) {
  const Rect& p = profile.rect;
  if (r.alo < p.alo || r.ahi > p.ahi || r.blo < p.blo || r.bhi > p.bhi) return std::nullopt;
  const std::size_t k = profile.best;
  if (k == 0) return Block{r.alo, r.blo, 0};
  for (std::size_t i = r.alo + k - 1; i < r.ahi; ++i) {
    if (profile.length[i - p.alo] != k) continue;
    const std::size_t startB = profile.startInB[i - p.alo];
    if (startB < r.blo || startB + k > r.bhi) return std::nullopt;
    return Block{i + 1 - k, startB, k};
  }
  return std::nullopt;
}

std::vector<Block> matchingBlocks(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::unordered_map<std::string, std::uint32_t> ids;
  const std::vector<std::uint32_t> codedA = interned(a, ids);
  const std::vector<std::uint32_t> codedB = interned(b, ids);

  std::vector<Block> found;
  std::vector<Rect> stack{Rect{0, a.size(), 0, b.size()}};
  // The right part of a rectangle is searched next; it often holds another run
  // as long as the one just found, which the last search already located.
  Profile profile;
  bool searched = false;
  while (!stack.empty()) {
    const Rect r = stack.back();
    stack.pop_back();
    std::optional<Block> settled;
    if (searched && r.ahi == profile.rect.ahi && r.bhi == profile.rect.bhi) settled = settledMatch(profile, r);
    const Block m = settled ? *settled : longestMatch(codedA, codedB, r, profile);
    searched = true;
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
