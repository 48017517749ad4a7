/*
 * Fills one shared table with the results of several check groups, then turns it into a JSON line
 * and a verdict. The text rules and the in-memory history run before the test folder exists; the
 * file-based sections come after it. The folder's path travels back through an out parameter,
 * which lets run() remove it even when a section throws. A throw skips the remaining sections, but
 * the indicator checks are still merged and the report is still printed.
 */
#include "selftest/mac_features_selftest.h"

#include <sys/stat.h>

#include <cerrno>
#include <iostream>

#include "foundation/diagnostics_log.h"
#include "foundation/errors.h"
#include "platform/json.h"
#include "platform/system_info.h"
#include "platform/uuid.h"
#include "selftest/correction_learner_checks.h"
#include "selftest/correction_store_checks.h"
#include "selftest/indicator_position_checks.h"
#include "selftest/private_file_recovery_checks.h"
#include "selftest/replacement_history_checks.h"
#include "selftest/shortcut_media_checks.h"

namespace tavrin {
namespace fs = std::filesystem;

namespace {

// Made without intermediate folders; an existing path is an error.
fs::path makeTestFolder(const fs::path& root) {
  const fs::path folder = root / (std::string(MacFeaturesSelftest::folderPrefix) + platform::Uuid::random().string());
  if (::mkdir(folder.c_str(), 0700) != 0) throw posixError(errno);
  if (::chmod(folder.c_str(), 0700) != 0) throw posixError(errno);  // whatever the umask took away
  return folder;
}

// The pointer form of dynamic_cast gives null for a foreign exception, so what() serves as the
// fallback text.
std::string describe(const std::exception& failure) {
  if (const auto* domain = dynamic_cast<const DomainError*>(&failure)) return domain->localizedDescription();
  return failure.what();
}

}  // namespace

void MacFeaturesSelftest::sections(FeatureCheckTable& table, const Options& options, fs::path& folder) {
  ReplacementHistoryChecks textChecks(table);
  textChecks.replacementRules(options.ruleText.empty() ? ReplacementHistoryChecks::ruleFixture() : options.ruleText);
  textChecks.historyInMemory();

  // Assigned before the first section that uses it, so the caller already holds the path if a
  // later section throws.
  folder = makeTestFolder(options.temporaryRoot.empty() ? platform::temporaryDirectory() : options.temporaryRoot);
  textChecks.historyFile(folder);

  // Notes of the stores under test go nowhere.
  DiagnosticsLog quiet(folder / "Logs", false);
  CorrectionLearnerChecks::run(table);
  CorrectionStoreChecks(table, folder, quiet).run();
  PrivateFileRecoveryChecks files(table, folder, quiet);
  files.privateFiles();
  files.recovery();
  ShortcutMediaChecks::run(table);
}

bool MacFeaturesSelftest::run(std::ostream& out, const Options& options) {
  FeatureCheckTable table;
  fs::path folder;
  try {
    sections(table, options, folder);
  } catch (const std::exception& failure) {
    out << errorPrefix << describe(failure) << '\n';
    // A false entry of its own, so the checks that held before the throw cannot add up to a pass.
    table.set("unexpected_error", false);
  }
  // The path is still empty when the throw came before the folder was made. The error_code
  // overload keeps a failed removal from throwing or changing the verdict.
  if (!folder.empty()) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  table.merge(options.indicatorChecks ? options.indicatorChecks() : indicatorPositionChecks());
  out << report(table) << std::endl;
  return table.allHeld();
}

std::string MacFeaturesSelftest::report(const FeatureCheckTable& table) {
  // Starts as an explicit object, so a table without entries still prints an object.
  platform::Json checks = platform::Json::object();
  for (const auto& [name, held] : table.entries()) checks[name] = held;
  const platform::Json document = {{"passed", table.allHeld()},
                                   {"checks", checks},
                                   {"microphoneOpened", false},
                                   {"realMediaTouched", false}};
  return platform::dumpJson(document, platform::kJsonCompactSorted);
}

bool macFeaturesSelftest() { return MacFeaturesSelftest::run(std::cout, {}); }

}  // namespace tavrin
