/*
 * Keeps the history by reading the whole file, changing the document in memory and writing it
 * back. A save prepares the folder, decodes the file, appends (which prunes first) and writes; a
 * retention run prunes and writes when the entry count fell. The document methods, the plain read
 * and the prune report trouble by throwing, while saving, applying retention and clearing turn a
 * std::exception into a returned description. Entries stand oldest first, and trimming from the
 * front relies on that order.
 */
#include "text/local_history.h"

#include <unistd.h>

#include <cerrno>
#include <exception>

#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/private_root.h"
#include "foundation/safe_file.h"
#include "platform/dates.h"
#include "platform/json.h"
#include "platform/unicode.h"
#include "platform/uuid.h"
#include "text/unreadable_file.h"

namespace tavrin {

namespace {

using platform::Json;

constexpr const char* kRelativePath = "Local History/history.json";

// The age limit is inclusive: at now = 1000000 an entry created at 395200 is exactly 604800 s old
// and stays, while one created at 395199 goes. A time later than now also fails, so entries saved
// before the clock was set back can be dropped.
bool keeps(const LocalHistoryEntry& entry, double now) {
  const auto created = LocalHistoryDocument::date(entry.createdAt);
  if (!created || *created > now || now - *created > LocalHistoryDocument::maxAge) return false;
  return platform::scalarCount(entry.text) <= LocalHistoryDocument::maxScalars &&
         platform::scalarCount(entry.rawText) <= LocalHistoryDocument::maxScalars;
}

// Counts from the end so that the newest remain: with 53 entries and keep = 50 the first 3 are
// erased. Without the size test, end() - keep would point before begin().
void dropOldest(std::vector<LocalHistoryEntry>& entries, std::size_t keep) {
  if (entries.size() > keep) entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(keep));
}

// Tells an absent file from one that is there but unusable: a save then starts with an empty
// document and a prune has nothing to do.
bool isMissing(const DomainError& failure) {
  return failure.domain() == kPosixErrorDomain && failure.code() == ENOENT;
}

// The history's folder, opened without following a link: a link in its place
// is refused (thrown) before anything behind it is read, moved or written.
// Nothing when the folder is missing and not to be made.
std::optional<PrivateRoot> historyRoot(const std::filesystem::path& file, PrivateRoot::Create create) {
  auto root = PrivateRoot::open(file.parent_path(), create);
  // Has to come before orThrow, which would turn a missing folder into an exception.
  if (!root && PrivateRoot::isMissing(root.error())) return std::nullopt;
  if (create == PrivateRoot::Create::withParents && root) orThrow(root->protect());
  return orThrow(std::move(root));
}

}  // namespace

// The second parse runs when the first finds no date. Text that fails both gives nullopt, and
// prune then drops the entry.
std::optional<double> LocalHistoryDocument::date(std::string_view createdAt) {
  if (auto withFraction = platform::parseIso8601(createdAt, true)) return withFraction;
  return platform::parseIso8601(createdAt, false);
}

void LocalHistoryDocument::prune(double now) {
  // Throws before any entry is touched. The callers write after prune has returned, so a file of
  // another version stays as it is.
  if (version != 1) throw textRulesError(versionMessage);
  std::erase_if(entries, [now](const LocalHistoryEntry& entry) { return !keeps(entry, now); });
  dropOldest(entries, maxEntries);
}

void LocalHistoryDocument::append(std::string_view text, std::string_view raw, std::string_view language,
                                  double now) {
  prune(now);
  // Both texts are cut to maxScalars here, because the next prune would otherwise drop the entry
  // as over-long.
  entries.push_back(LocalHistoryEntry{platform::Uuid::random().string(), platform::formatIso8601Utc(now),
                                      platform::scalarPrefix(text, maxScalars),
                                      platform::scalarPrefix(raw, maxScalars), std::string(language)});
  // Pruning may leave 50 entries, so the new one can make 51 and the oldest goes. The size loop
  // below encodes again after each removal and stops at one entry, so the entry just added is
  // never removed.
  dropOldest(entries, maxEntries);
  while (encode().size() > maxBytes && entries.size() >= 2) entries.erase(entries.begin());
}

std::string LocalHistoryDocument::encode() const {
  Json list = Json::array();
  for (const LocalHistoryEntry& entry : entries) {
    list.push_back(Json{{"id", entry.id},
                        {"createdAt", entry.createdAt},
                        {"text", entry.text},
                        {"rawText", entry.rawText},
                        {"language", entry.language}});
  }
  auto written = platform::writeJson(Json{{"version", version}, {"entries", std::move(list)}});
  // Encoding finishes before the file is opened for writing, so a failure here leaves the stored
  // history untouched.
  if (!written) throw textRulesError(written.error);
  return std::move(*written.text);
}

LocalHistoryDocument LocalHistoryDocument::decode(std::string_view bytes) {
  const auto root = platform::parseJsonObject(bytes);
  if (!root) throw textRulesError(formatMessage);
  const auto version = platform::jsonInt(*root, "version");
  const Json* list = platform::jsonArray(*root, "entries");
  if (!version || list == nullptr) throw textRulesError(formatMessage);
  LocalHistoryDocument document;
  // Any integer version is accepted at this point; prune is where a version other than 1 is
  // refused.
  document.version = *version;
  for (const Json& item : *list) {
    auto id = platform::jsonString(item, "id");
    auto createdAt = platform::jsonString(item, "createdAt");
    auto text = platform::jsonString(item, "text");
    auto rawText = platform::jsonString(item, "rawText");
    auto language = platform::jsonString(item, "language");
    // One bad entry fails the whole document. Skipping it instead would let the next save write
    // the file without it.
    if (!id || !createdAt || !text || !rawText || !language) throw textRulesError(formatMessage);
    document.entries.push_back(LocalHistoryEntry{std::move(*id), std::move(*createdAt), std::move(*text),
                                                 std::move(*rawText), std::move(*language)});
  }
  return document;
}

std::filesystem::path historyURL(const std::filesystem::path& dataFolder) { return dataFolder / kRelativePath; }

LocalHistoryDocument readLocalHistory(const std::filesystem::path& file) {
  const safe_file::ReadResult read = safe_file::readNoFollow(file, PrivateLocalFile::sizeLimit);
  switch (read.status) {
    case safe_file::ReadStatus::ok:
      return LocalHistoryDocument::decode(read.bytes);
    case safe_file::ReadStatus::failed:
      // Carries the system error code along, which isMissing later compares with ENOENT.
      throw posixError(read.error);
    default:
      throw textRulesError(PrivateLocalFile::refusedReadMessage);
  }
}

std::optional<std::string> saveLocalHistory(const std::filesystem::path& file, std::string_view text,
                                            std::string_view raw, std::string_view language, double now,
                                            DiagnosticsLog& log) {
  try {
    // Called for its effect: the folder is made when needed, and a link in its place is refused
    // before the file is read. The returned root is not kept.
    historyRoot(file, PrivateRoot::Create::withParents);
    LocalHistoryDocument document;
    try {
      document = readLocalHistory(file);
    } catch (const DomainError& failure) {
      // A missing file needs no move. If moving a damaged one aside fails, the error goes on to
      // the outer handler and nothing is overwritten; otherwise the save continues with the empty
      // version 1 document.
      if (!isMissing(failure) && !moveUnreadableAside(file, "history", log)) throw;
    }
    // Stands outside the inner try, so an unsupported version ends the save instead of having the
    // file moved aside.
    document.append(text, raw, language, now);
    PrivateLocalFile::write(document.encode(), file);
    return std::nullopt;
  } catch (const std::exception& failure) {
    const std::string description = failure.what();
    systemNote("Local history not saved: %s", description.c_str());
    return description;
  }
}

bool pruneLocalHistory(const std::filesystem::path& file, double now) {
  if (!historyRoot(file, PrivateRoot::Create::no)) return false;
  LocalHistoryDocument document;
  try {
    document = readLocalHistory(file);
  } catch (const DomainError& failure) {
    if (isMissing(failure)) return false;
    throw;
  }
  const std::size_t before = document.entries.size();
  document.prune(now);
  // Pruning removes entries but never alters one, so an equal count means there is nothing to
  // write.
  if (document.entries.size() == before) return false;
  PrivateLocalFile::write(document.encode(), file);
  return true;
}

std::optional<std::string> applyLocalRetention(const std::filesystem::path& file, double now,
                                               const std::function<void()>& expireRecoveries) {
  try {
    // Runs inside the try and first: if it throws, the history is not pruned in this run. An empty
    // function is skipped.
    if (expireRecoveries) expireRecoveries();
    pruneLocalHistory(file, now);
    return std::nullopt;
  } catch (const std::exception& failure) {
    const std::string description = failure.what();
    systemNote("Local retention check: %s", description.c_str());
    return description;
  }
}

std::optional<std::string> clearLocalHistoryFile(const std::filesystem::path& file, DiagnosticsLog& log) {
  std::optional<std::string> failure;
  try {
    // The root must outlive the unlinkat call, which removes the file relative to this open
    // folder, so a path changed in the meantime cannot redirect the removal.
    const auto root = historyRoot(file, PrivateRoot::Create::no);
    if (!root) {
      // A missing folder is reported like a missing file, as there was nothing to remove.
      failure = posixError(ENOENT).localizedDescription();
    } else if (::unlinkat(root->fd(), file.filename().c_str(), 0) != 0) {
      failure = posixError(errno).localizedDescription();
    }
  } catch (const std::exception& refused) {
    failure = refused.what();
  }
  if (failure) {
    const std::string description = *failure;
    log.log(DiagnosticLevel::warn, "history", "clear-failed", {{"error", DiagnosticValue::s(description)}});
    return description;
  }
  log.log(DiagnosticLevel::info, "settings", "change",
          {{"key", DiagnosticValue::s("localHistory")}, {"value", DiagnosticValue::s("cleared")}});
  return std::nullopt;
}

}  // namespace tavrin
