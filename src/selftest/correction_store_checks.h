// CorrectionStoreChecks: the mac-features self-test's twelve checks of the
// learned-corrections store, each store a fresh "corrections.json" in its own
// subfolder of the test folder: listing, adding and merging, the 500-entry
// cap, the file's shape with no temporary file left, a damaged file, a file
// written by the engine's side with extra keys, request entries and matches
// in a text. Steps that must succeed throw. One thread, one run.
#pragma once

#include <filesystem>

#include "foundation/diagnostics_log.h"
#include "selftest/feature_check_table.h"

namespace tavrin {

class CorrectionStoreChecks {
 public:
  // `log` receives the stores' notes (the self-test passes a disabled one).
  CorrectionStoreChecks(FeatureCheckTable& table, std::filesystem::path folder, DiagnosticsLog& log)
      : table_(table), folder_(std::move(folder)), log_(log) {}

  void run();

 private:
  std::filesystem::path storeFile(const char* subfolder) const;
  void subStore();
  void mergeStore();  // leaves the merge store for `requestsAndMatches`
  void emptyPairs();
  void cap();
  void atomicFile();
  void damagedFile();
  void foreignFile();
  void requestsAndMatches();

  FeatureCheckTable& table_;
  std::filesystem::path folder_;
  DiagnosticsLog& log_;
};

}  // namespace tavrin
