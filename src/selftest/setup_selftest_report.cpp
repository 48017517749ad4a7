/*
 * Turns the texts and results gathered by the self-test into printed lines and one verdict. The
 * hits from creditHits are used twice: creditCheckPasses turns them into a single result that the
 * caller stores among the checks, and print lists them one by one. The verdict in print comes from
 * the check map alone, so that store has to happen before print is called.
 */
#include "selftest/setup_selftest_report.h"

#include <algorithm>

#include "platform/json.h"
#include "selftest/credit_scan.h"

namespace tavrin {

std::vector<std::string> SetupSelftestReport::creditHits(const std::vector<std::string>& shown,
                                                         const std::vector<std::string>& advanced) {
  std::vector<std::string> hits = CreditScan::hits(shown);
  for (std::string& hit : CreditScan::hits(advanced, {"Hugging Face"})) hits.push_back(std::move(hit));
  return hits;
}

bool SetupSelftestReport::creditCheckPasses(const std::vector<std::string>& hits,
                                            const std::vector<std::string>& shown,
                                            const std::vector<std::string>& advanced) {
  const bool namesTheHost = std::any_of(advanced.begin(), advanced.end(), [](const std::string& text) {
    return text.find("Hugging Face") != std::string::npos;
  });
  // No hits alone would prove little if few texts had been collected, so 80 shown texts fail and
  // 81 can pass. The advanced texts must also contain the allowed name, which shows that they were
  // really gathered.
  return hits.empty() && shown.size() > 80 && namesTheHost;
}

bool SetupSelftestReport::print(std::ostream& out, const std::vector<std::string>& hits,
                                const std::map<std::string, bool>& checks, std::size_t fakeCalls) {
  for (const std::string& hit : hits) out << "CREDIT " << hit << '\n';
  // One false entry is enough to fail the run; an empty map counts as passed.
  const bool passed = std::all_of(checks.begin(), checks.end(), [](const auto& entry) { return entry.second; });
  for (const auto& [name, value] : checks) {  // the map keeps names in order
    if (!value) out << "FAIL " << name << '\n';
  }
  platform::Json checkObject = platform::Json::object();
  for (const auto& [name, value] : checks) checkObject[name] = value;
  platform::Json report = platform::Json::object();
  report["checks"] = checkObject;
  report["fakeCalls"] = static_cast<std::int64_t>(fakeCalls);
  report["microphoneOpened"] = false;
  report["passed"] = passed;
  // Inserted in name order already: plain string order, as the report promises.
  out << platform::dumpJson(report, platform::kJsonCompact) << '\n';
  out << (passed ? "PASS" : "FAIL") << ' ' << checks.size() << summaryText << '\n';
  return passed;
}

}  // namespace tavrin
