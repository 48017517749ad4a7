/*
 * Plants private data in a fixture folder, has a diagnostics bundle built from it, unpacks the zip
 * and judges the result by file name and by content. Control runs straight through: lay out the
 * data, build, unpack, list the paths, then write verdicts into the check map shared with the
 * caller. A failed build or unpack ends the run early, leaving the name and content verdicts
 * unset. The test folder must already hold worker-error.log, which becomes the data folder's
 * last-error.log.
 */
#include "selftest/log_selftest_bundle.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <ostream>

#include "foundation/process_context.h"
#include "platform/json.h"
#include "platform/system_info.h"
#include "platform/uuid.h"
#include "support/diagnostics_archive.h"
#include "support/zip_archive_reader.h"
#include "selftest/check_helpers.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBundleFile = "VemoVantle-diagnostics-selftest.zip";

void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path layOutData(const LogSelftestBundle::Fixture& fixture) {
  std::error_code ignored;
  fs::path data = fixture.testFolder / "data";
  fs::create_directories(data / "Recovered Recordings" / platform::Uuid::random().string(), ignored);
  writeText(data / "Recovered Recordings" / "audio.wav", "RIFF");
  writeText(data / "capture.caf", "caf");
  fs::create_directories(data / "Local History", ignored);
  writeText(data / "Local History" / "history.json", fixture.marker);
  // The status file itself is expected in the bundle, so these values test redaction inside a kept
  // file: the transcript and the device id must vanish, and "<custom device>" must appear.
  platform::Json status = {{"status", "Ready"},
                           {"savedCalibrationPath", fixture.fakePath},
                           {"microphoneUID", "AA-BB-CC:input"},
                           {"lastTranscript", fixture.marker}};
  writeText(data / "runtime-status.json", platform::dumpJson(status, platform::kJsonPlatformDefault));
  fs::copy_file(fixture.testFolder / "worker-error.log", data / "last-error.log", ignored);
  return data;
}

// Lists folders as well as files, relative to the folder and with forward slashes, which the
// suffix tests in bundleChecks rely on. An iteration error ends the walk with what was found so
// far. Sorting makes the printed list stable, since directory order is unspecified.
std::vector<std::string> unpackedPaths(const fs::path& folder) {
  std::vector<std::string> paths;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(fs::relative(it->path(), folder, error).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

void bundleChecks(std::map<std::string, bool>& checks, const std::vector<std::string>& paths, const fs::path& unpacked,
                  const LogSelftestBundle::Fixture& fixture) {
  bool expected = true;
  for (const char* name : {"README.txt", "system.txt", "settings.txt", "runtime-status.json", "last-error.log",
                           "logs/vemovantle.log"}) {
    // The added slash demands a parent folder: "x/README.txt" matches, a top-level "README.txt"
    // does not.
    expected = expected && std::any_of(paths.begin(), paths.end(),
                                       [&](const std::string& p) { return p.ends_with(std::string("/") + name); });
  }
  checks["export_has_expected_files"] = expected;
  // Extensions are compared in lower case, so "A.WAV" is caught too. Folder entries are in the
  // list, so even an empty "Local History" folder fails this.
  checks["export_has_no_audio_or_history"] = std::none_of(paths.begin(), paths.end(), [](const std::string& p) {
    std::string lower = p;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower.ends_with(".wav") || lower.ends_with(".caf") || contains(p, "History") || contains(p, "Recovered");
  });
  std::string text;
  for (const auto& p : paths) {
    if (!fs::is_regular_file(unpacked / p)) continue;
    // The newline keeps the end of one file and the start of the next from forming a match
    // together.
    if (!text.empty()) text += "\n";
    text += readText(unpacked / p);
  }
  const std::string home = platform::homeDirectory().string();
  checks["export_redacts_and_hides_text"] = !contains(text, fixture.marker) && !contains(text, home + "/") &&
                                            !contains(text, "AA-BB-CC") && contains(text, "<custom device>");
}

std::string joined(const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) text += (text.empty() ? "" : ", ") + p;
  return text;
}

}  // namespace

void LogSelftestBundle::run(const Fixture& fixture, const LogSelftestHooks& hooks, std::map<std::string, bool>& checks,
                            std::ostream& out) {
  fs::path data = layOutData(fixture);
  fs::path bundle = fixture.testFolder / kBundleFile;
  auto build = hooks.buildArchive ? hooks.buildArchive : buildDiagnosticsArchive;
  auto built = build(fixture.logFiles, data, "system\n", "settings\n", bundle);
  if (!built) {
    out << "LOG TEST EXPORT ERROR: " << built.error().message << "\n";
    checks["export_built"] = false;
    return;
  }
  fs::path unpacked = fixture.testFolder / "unpacked";
  auto read = ZipArchiveReader::unpack(bundle, unpacked);
  if (!read) {
    out << "LOG TEST EXPORT ERROR: " << read.error().message << "\n";
    checks["export_built"] = false;
    return;
  }
  std::vector<std::string> paths = unpackedPaths(unpacked);
  bundleChecks(checks, paths, unpacked, fixture);
  // The map also holds what the caller checked earlier, so a failure there prints the file list
  // too.
  bool allHeld = std::all_of(checks.begin(), checks.end(), [](const auto& c) { return c.second; });
  if (!allHeld) out << "export files: " << joined(paths) << "\n";
  // Copies the bundle out to an existing folder for inspection. Copy errors are ignored and leave
  // the verdicts unchanged.
  if (auto keep = process_context::environmentValue("VEMOVANTLE_LOG_SELFTEST_KEEP"); keep && !keep->empty()) {
    std::error_code ignored;
    fs::copy_file(bundle, fs::path(*keep) / kBundleFile, fs::copy_options::overwrite_existing, ignored);
  }
}

}  // namespace tavrin
