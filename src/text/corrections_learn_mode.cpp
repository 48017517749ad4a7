/*
 * Reads the entire input and checks it before learning anything, then collects the learned pairs
 * in one JSON value that is written at the end, so bad input prints no partial result.
 */
#include "text/corrections_learn_mode.h"

#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json.h"
#include "text/correction_learn.h"

namespace tavrin {

namespace {

using platform::Json;
using TextPairs = std::vector<std::pair<std::string, std::string>>;

// One malformed element rejects the whole input: [["a","b"],["c"]] gives nullopt because the
// second element holds one item. An empty array is valid and gives no pairs.
std::optional<TextPairs> readPairs(const std::string& input) {
  const auto document = platform::parseJsonValue(input);
  if (!document || !document->is_array()) return std::nullopt;
  TextPairs pairs;
  for (const Json& element : *document) {
    if (!element.is_array() || element.size() != 2) return std::nullopt;
    if (!element[0].is_string() || !element[1].is_string()) return std::nullopt;
    pairs.emplace_back(element[0].get<std::string>(), element[1].get<std::string>());
  }
  return pairs;
}

}  // namespace

int correctionsLearnMode(std::istream& in, std::ostream& out, std::ostream& err) {
  (void)err;  // every outcome, the usage line included, goes to standard output
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto pairs = readPairs(input);
  if (!pairs) {
    out << kCorrectionsLearnUsage << '\n';
    return 2;
  }
  Json result = Json::array();
  for (const auto& [typed, edited] : *pairs) {
    // A pair that teaches nothing still adds an empty array, so position i of the output belongs
    // to position i of the input.
    Json learned = Json::array();
    for (const CorrectionPair& pair : CorrectionLearn::learn(typed, edited)) {
      learned.push_back(Json{{"wrong", pair.wrong}, {"right", pair.right}});
    }
    result.push_back(std::move(learned));
  }
  out << platform::dumpJson(result, platform::kJsonCompact) << '\n';
  return 0;
}

}  // namespace tavrin
