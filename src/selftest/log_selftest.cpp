/*
 * Writes known private text and paths through a DiagnosticsLog of its own in a temporary folder,
 * reads the files back and checks what reached them. An environment variable points the log at
 * that folder, and the process environment snapshot is refreshed after it is set and again after
 * it is cleared. The order is fixed: write, flush, let the hook act, read, check, run the bundle
 * checks, report, and then delete the folder. The fixture carries the planted values from the
 * writing step to the checks, which look for them in the text read back.
 */
#include "selftest/log_selftest.h"

#include "foundation/process_context.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "platform/environment.h"
#include "platform/json.h"
#include "platform/regex.h"
#include "platform/system_info.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "selftest/log_selftest_bundle.h"
#include "selftest/check_helpers.h"

namespace tavrin {
namespace {

using Checks = std::map<std::string, bool>;
namespace fs = std::filesystem;

// The anchors make the whole line count. Levels are padded to five characters, and a value is
// either quoted with backslash escapes or free of spaces and quotes.
constexpr const char* kLinePattern =
    R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}(Z|[+-]\d{2}:\d{2}) (DEBUG|INFO |WARN |ERROR) [a-z]+ +[a-z.-]+( [a-z0-9_]+=("([^"\\]|\\.)*"|[^ "]+))*$)";

struct Fixture {
  fs::path testFolder;
  fs::path logFolder;
  // Random on each run, so finding it in a log can only mean that transcript text got through.
  std::string marker;
  // Lies under the home folder and has a space in it, so one value tests both redaction and
  // quoting.
  std::string fakePath;
};

// files and sizes run in parallel by index; lines holds the non-empty lines of all the files
// together.
struct ReadBack {
  std::vector<fs::path> files;
  std::vector<std::uintmax_t> sizes;
  std::string joined;
  std::vector<std::string> lines;
};

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Answers false when nothing was read, so the check that a line is gone is paired with one that
// another line is there.
bool anyLine(const ReadBack& read, const std::function<bool(const std::string&)>& test) {
  for (const auto& line : read.lines) {
    if (test(line)) return true;
  }
  return false;
}

void logFixtureLines(DiagnosticsLog& log, const Fixture& fixture) {
  std::string pad(600, 'x');
  DiagnosticFields padFields;
  // Twenty pads offer 12,000 characters a line, 36 million over 3000 lines, against the 10,485,760
  // bytes that five full files can hold. That forces rotation.
  for (int i = 0; i < 20; ++i) padFields.emplace_back("pad" + std::to_string(i), DiagnosticValue::s(pad));
  for (int n = 0; n < 3000; ++n) {
    DiagnosticFields fields{{"n", DiagnosticValue::i(n)},
                            {"path", DiagnosticValue::s(fixture.fakePath)},
                            {"ok", DiagnosticValue::b(true)},
                            {"s", DiagnosticValue::d(0.25)}};
    fields.insert(fields.end(), padFields.begin(), padFields.end());
    log.log(DiagnosticLevel::info, "selftest", "line", fields);
  }

  platform::Json result = {{"type", "result"},
                           {"id", "fixture"},
                           {"text", fixture.marker},
                           {"raw_text", fixture.marker + " raw"},
                           {"audio_seconds", 2.5},
                           {"decode_seconds", 0.4},
                           {"punctuation_applied", true},
                           {"punctuation_reason", "punctuated"},
                           {"speech_detected", true},
                           {"chunks", platform::Json::array({{{"start_frame", 0}}})},
                           {"language", "ta"}};
  DiagnosticFields resultFields{{"id", DiagnosticValue::s("fixture")}};
  // The helper turns the message into loggable fields; the marker in text and raw_text must come
  // out as a count.
  for (auto& field : DiagnosticsLog::requestResultFields(result)) resultFields.push_back(field);
  log.log(DiagnosticLevel::info, "request", "result", resultFields);

  platform::Json error = {{"type", "error"},
                          {"id", "fixture"},
                          {"text", fixture.marker},
                          {"raw_text", fixture.marker},
                          {"reason", "Audio fixture missing: " + fixture.fakePath}};
  log.log(DiagnosticLevel::warn, "request", "error", DiagnosticsLog::requestErrorFields(error));

  // These fields skip the request helpers and go straight to the log, so the text keys have to be
  // dropped there while bundle survives.
  log.log(DiagnosticLevel::info, "paste", "sent",
          {{"text", DiagnosticValue::s(fixture.marker)},
           {"transcript", DiagnosticValue::s(fixture.marker)},
           {"clipboard", DiagnosticValue::s(fixture.marker)},
           {"bundle", DiagnosticValue::s("com.apple.TextEdit")}});

  platform::Json bridge = {{"type", "error"},
                           {"id", "x"},
                           {"text", fixture.marker},
                           {"raw_text", fixture.marker},
                           {"error", {{"code", "ValueError"}, {"message", "bad " + fixture.fakePath}}}};
  fs::path stderrFile = fixture.testFolder / "worker-error.log";
  {
    // The inner block closes the stream, so the whole text is in the file before logStderrTail
    // reads it.
    std::ofstream out(stderrFile, std::ios::binary);
    out << "Traceback (most recent call last):\n  File \"" << fixture.fakePath << "\", line 3\n"
        << "Loading 10%\rLoading 90%\rbridge error: " << platform::dumpJson(bridge, platform::kJsonPlatformDefault)
        << "\n";
  }
  // Passing the private log keeps these lines out of the shared one.
  DiagnosticsLog::logStderrTail(stderrFile, "selftest", &log);
}

ReadBack readBack(const DiagnosticsLog& log) {
  ReadBack read;
  read.files = log.logFiles();
  for (std::size_t i = 0; i < read.files.size(); ++i) {
    std::error_code error;
    std::uintmax_t size = fs::file_size(read.files[i], error);
    // An unreadable size becomes the largest possible number, so it fails the size limit and is
    // not mistaken for a small file.
    read.sizes.push_back(error ? std::numeric_limits<std::uintmax_t>::max() : size);
    // Keeps the last line of one file from running into the first of the next. Blank lines are
    // skipped below, so the extra break adds none.
    if (i > 0) read.joined += "\n";
    read.joined += readText(read.files[i]);
  }
  std::size_t start = 0;
  while (start < read.joined.size()) {
    std::size_t end = read.joined.find('\n', start);
    // The last line may lack a line break; it then ends with the text.
    if (end == std::string::npos) end = read.joined.size();
    if (end > start) read.lines.push_back(read.joined.substr(start, end - start));
    start = end + 1;
  }
  return read;
}

void logChecks(Checks& checks, const ReadBack& read, const Fixture& fixture) {
  std::error_code error;
  // symlink_status does not follow links, so even a dangling link under the sixth name counts as a
  // file kept too long.
  checks["rotation_keeps_at_most_five_files"] =
      read.files.size() == 5 && !fs::exists(fs::symlink_status(fixture.logFolder / "vemovantle.log.5", error));
  bool sizesOk = true;
  // The limit is 2 * 1024 * 1024 bytes.
  for (auto size : read.sizes) sizesOk = sizesOk && size <= 2'097'152;
  checks["rotation_each_file_at_most_2mb"] = sizesOk;
  checks["rotation_dropped_oldest_kept_newest"] =
      !anyLine(read, [](const std::string& l) { return contains(l, " line n=0 "); }) &&
      anyLine(read, [](const std::string& l) { return contains(l, " line n=2999 "); });

  auto pattern = platform::Regex::compile(kLinePattern);
  // With no lines the loop would prove nothing, so an empty read fails. A pattern that did not
  // compile fails too, and the && below then never touches it.
  bool formatOk = pattern && !read.lines.empty();
  for (const auto& line : read.lines) formatOk = formatOk && pattern.regex->search(line);
  checks["every_line_matches_format"] = formatOk;

  std::string home = platform::homeDirectory().string();
  checks["home_redacted_to_tilde"] =
      contains(read.joined, "~/.local/share/VemoVantle Fake/") && !contains(read.joined, home + "/");
  std::string user = platform::userName();
  // A name of one or two characters could turn up after a slash by chance, so the search is
  // skipped for it.
  checks["username_never_written"] = platform::graphemeCount(user) < 3 || !contains(read.joined, "/" + user);
  // Home folders of other accounts lose the account name, while the Shared folder is no one's home
  // and stays as it is.
  checks["other_user_home_redacted"] =
      DiagnosticsLog::redact("/Users/someone/x and /Users/Shared/y and /home/alice/.config/tavrin") ==
      "/Users/<user>/x and /Users/Shared/y and /home/<user>/.config/tavrin";
  checks["transcript_marker_never_written"] = !contains(read.joined, fixture.marker);
  // The marker is 18 characters plus a UUID of 36, so the line should say chars=54. raw_text is
  // four longer and would give 58.
  std::string chars = "chars=" + std::to_string(platform::graphemeCount(fixture.marker));
  checks["result_logged_as_counts"] = anyLine(read, [&](const std::string& l) {
    return contains(l, "request   result") && contains(l, chars) && contains(l, "audio_s=2.500") &&
           contains(l, "punctuation_applied=true") && contains(l, "chunks=1");
  });
  checks["forbidden_keys_dropped"] = anyLine(read, [](const std::string& l) {
    // bundle follows the event name directly, which shows that the three fields before it were
    // dropped.
    return contains(l, "paste     sent bundle=com.apple.TextEdit") && !contains(l, "text=") &&
           !contains(l, "clipboard=");
  });
  std::size_t stderrLines = 0;
  for (const auto& line : read.lines) stderrLines += contains(line, "engine    stderr") ? 1 : 0;
  checks["stderr_tail_sanitized"] =
      stderrLines == 5 && anyLine(read, [](const std::string& l) {
        return contains(l, "engine    stderr") && contains(l, "bridge error: code=ValueError");
      });
  checks["values_with_spaces_quoted"] =
      anyLine(read, [](const std::string& l) { return contains(l, "path=\"~/.local/share/VemoVantle Fake/"); });
  // The owner's part goes and the curly apostrophe becomes a straight one; a name without an owner
  // passes unchanged.
  checks["device_owner_name_removed"] =
      DiagnosticsLog::deviceLabel("Tester\u2019s AirPods Pro") == "<owner>'s AirPods Pro" &&
      DiagnosticsLog::deviceLabel("MacBook Pro Microphone") == "MacBook Pro Microphone";
}

void report(std::ostream& out, const Checks& checks, const ReadBack& read, bool passed) {
  // On failure the stderr lines and the first fixture line are printed ahead of the JSON, cut to
  // 220 characters each.
  if (!passed) {
    for (const auto& line : read.lines) {
      if (contains(line, "engine    stderr") || contains(line, " line n=0 ")) {
        out << "debug: " << platform::graphemePrefix(line, 220) << "\n";
      }
    }
  }
  platform::Json table = platform::Json::object();
  for (const auto& [name, value] : checks) table[name] = value;
  platform::Json json = {{"passed", passed},
                         {"checks", table},
                         {"microphoneOpened", false},
                         {"linesWritten", read.lines.size()},
                         {"files", read.files.size()}};
  out << platform::dumpJson(json, platform::kJsonCompactSorted) << "\n";
  out << (passed ? "PASS " : "FAIL ") << checks.size() << " log assertions; rotation " << read.files.size()
      << " files \u22642 MB, redaction, no transcript text; microphone/model untouched\n";
  out.flush();
}

}  // namespace

bool logSelftest() { return logSelftest(LogSelftestHooks{}); }

bool logSelftest(const LogSelftestHooks& hooks) {
  std::ostream& out = hooks.out ? *hooks.out : std::cout;
  Fixture fixture;
  // A random name keeps runs at the same time apart.
  fixture.testFolder = platform::temporaryDirectory() / ("vemovantle-log-selftest-" + platform::Uuid::random().string());
  ::mkdir(fixture.testFolder.c_str(), 0700);
  fixture.logFolder = fixture.testFolder / "Logs";
  ::setenv(DiagnosticsLog::directoryEnvironmentKey, fixture.logFolder.c_str(), 1);
  platform::refreshEnvironment();  // the override is read from the start-up snapshot

  Checks checks;
  // Both paths are normalised first, so a doubled slash in the temporary path does not count as a
  // difference.
  checks["env_override_selects_directory"] =
      DiagnosticsLog::resolvedDirectory().lexically_normal() == fixture.logFolder.lexically_normal();
  const DiagnosticsLog& shared = hooks.sharedLog ? *hooks.sharedLog : DiagnosticsLog::shared();
  checks["shared_log_disabled_in_selftests"] = !shared.enabled();

  auto log = std::make_unique<DiagnosticsLog>(DiagnosticsLog::resolvedDirectory(), true, DiagnosticLevel::info);
  // The fixture logs a warning, which could otherwise be copied to the system log.
  log->setMirrorWarningsToSystemLog(false);

  const bool systemOn = process_context::environmentValue(DiagnosticsLog::systemLogEnvironmentKey) == "1";
  // Asks a new, disabled log for its default, because the log above has had its mirror switched
  // off by hand. If the environment turns mirroring on, the check expects it on.
  bool probeMirrors = DiagnosticsLog(DiagnosticsLog::resolvedDirectory(), false, DiagnosticLevel::info)
                          .mirrorWarningsToSystemLog();
  checks["system_log_mirror_off_by_default"] =
      systemOn ? probeMirrors : (!probeMirrors && !shared.mirrorWarningsToSystemLog());

  fixture.marker = "TRANSCRIPT-MARKER-" + platform::Uuid::random().string();
  fixture.fakePath = platform::homeDirectory().string() + "/.local/share/VemoVantle Fake/" +
                     platform::Uuid::random().string() + "/python3";
  logFixtureLines(*log, fixture);
  log->flushSync();
  // Runs between the flush and the read, so whatever the hook changes in the folder is what the
  // checks see.
  if (hooks.afterFlush) hooks.afterFlush(fixture.logFolder);

  ReadBack read = readBack(*log);
  logChecks(checks, read, fixture);
  // Adds to the same map and needs the files on disk, so it runs before the verdict and before the
  // folder is deleted.
  LogSelftestBundle::run({fixture.testFolder, read.files, fixture.marker, fixture.fakePath}, hooks, checks, out);

  bool passed = true;
  for (const auto& [name, value] : checks) passed = passed && value;
  report(out, checks, read, passed);

  ::unsetenv(DiagnosticsLog::directoryEnvironmentKey);
  platform::refreshEnvironment();
  // The log is destroyed before its folder is removed. A failed removal is ignored and does not
  // change the answer.
  log.reset();
  std::error_code ignored;
  fs::remove_all(fixture.testFolder, ignored);
  return passed;
}

// Turns the answer into a process exit code, 0 for a pass.
int runLogSelftest(const LogSelftestHooks& hooks) { return logSelftest(hooks) ? 0 : 1; }

}  // namespace tavrin
