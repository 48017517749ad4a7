// SetupSelftestReport: the end of the setup self-test: the CREDIT lines of
// the scan for outside makers' names, one FAIL line per false check in name
// order, one JSON line (sorted keys) and the summary line, and the result.
// Pure: it prints to the stream it is given.
#pragma once

#include <cstddef>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin {

class SetupSelftestReport {
 public:
  static constexpr const char* creditCheck = "no_setup_page_names_a_third_party";
  static constexpr const char* summaryText =
      " setup assertions; design v2 four steps, plain words, fake event streams, licence agreed without a token, "
      "token only on the advanced path; no window shown, no network, microphone/model untouched";

  // The credit check's hits: the shown texts with nothing allowed, then the advanced texts allowing "Hugging Face".
  static std::vector<std::string> creditHits(const std::vector<std::string>& shown,
                                             const std::vector<std::string>& advanced);
  static bool creditCheckPasses(const std::vector<std::string>& hits, const std::vector<std::string>& shown,
                                const std::vector<std::string>& advanced);
  // Prints the report and answers whether every check passed.
  static bool print(std::ostream& out, const std::vector<std::string>& hits, const std::map<std::string, bool>& checks,
                    std::size_t fakeCalls);
};

}  // namespace tavrin
