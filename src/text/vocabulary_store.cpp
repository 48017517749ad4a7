/*
 * Loads, saves and applies the replacement rules, with load() as the single strict reader that
 * throws on any problem. The other methods differ in what they do with that exception: hide it,
 * turn it into a message, or skip the rules and deal with the file. Saving validates and encodes
 * first, then keeps an unreadable predecessor, then writes. When a preview list was given, it
 * takes the file's place throughout and the disk is left alone.
 */
#include "text/vocabulary_store.h"

#include <cerrno>
#include <exception>
#include <set>

#include "foundation/errors.h"
#include "foundation/private_local_file.h"
#include "foundation/safe_file.h"
#include "platform/unicode.h"
#include "text/unreadable_file.h"

namespace tavrin {

namespace {

std::string describe(const std::exception& failure) { return failure.what(); }

}  // namespace

std::filesystem::path replacementURL(const std::filesystem::path& dataFolder) {
  return dataFolder / kReplacementRelativePath;
}

// The preview list is not owned and is written to by save(), so it must outlive the store.
VocabularyStore::VocabularyStore(std::filesystem::path file, DiagnosticsLog& log,
                                 std::vector<LiteralReplacement>* previewRules)
    : file_(std::move(file)), log_(log), previewRules_(previewRules) {}

ReplacementDocument VocabularyStore::load() const {
  if (previewRules_ != nullptr) return ReplacementDocument{1, *previewRules_};
  const safe_file::ReadResult read = safe_file::readNoFollow(file_, PrivateLocalFile::sizeLimit);
  switch (read.status) {
    case safe_file::ReadStatus::ok:
      return ReplacementDocument::decode(read.bytes);
    // The errno travels in the exception, which lets save() tell a file that does not exist yet
    // from one that cannot be read.
    case safe_file::ReadStatus::failed:
      throw posixError(read.error);
    default:
      throw textRulesError(PrivateLocalFile::refusedReadMessage);
  }
}

std::vector<LiteralReplacement> VocabularyStore::rules() const {
  try {
    return load().rules;
  } catch (const std::exception&) {
    return {};
  }
}

bool VocabularyStore::save(const std::vector<LiteralReplacement>& rules) {
  try {
    const ReplacementDocument document{1, rules};
    // Comes before any change, so invalid rules leave both the preview list and the file as they
    // were.
    document.validate();
    if (previewRules_ != nullptr) {
      *previewRules_ = rules;
    } else {
      // Encoded before the old file may be moved, so a failure here cannot leave the user without
      // a file under the usual name.
      const std::string bytes = document.encode();
      try {
        // Called only to see whether the current file is readable; the result is dropped. An
        // exception other than DomainError passes to the outer catch and ends the save without
        // writing.
        load();
      } catch (const DomainError& failure) {
        // ENOENT is the normal first save: there is nothing to keep, so the write goes ahead.
        const bool missing = failure.domain() == kPosixErrorDomain && failure.code() == ENOENT;
        // If the unreadable file cannot be moved, throwing here stops the write that would replace
        // it.
        if (!missing && !moveUnreadableAside(file_, "rules", log_)) {
          throw textRulesError("The vocabulary file could not be read and was left in place");
        }
      }
      PrivateLocalFile::write(bytes, file_);
    }
    log_.log(DiagnosticLevel::info, "settings", "change",
             {{"key", DiagnosticValue::s("vocabulary")},
              {"value", DiagnosticValue::s("saved")},
              {"rules", DiagnosticValue::i(rules.size())}});
    return true;
  } catch (const std::exception& failure) {
    log_.log(DiagnosticLevel::warn, "settings", "vocabulary-save-failed",
             {{"error", DiagnosticValue::s(describe(failure))}});
    return false;
  }
}

std::optional<std::string> VocabularyStore::turnOnRefusal() const {
  if (previewRules_ != nullptr) return std::nullopt;  // preview turns on without rules
  try {
    const ReplacementDocument document = load();
    document.validate();
    // Damaged or invalid rules have already thrown by now and give their own error text, so this
    // message is for a readable, valid document without rules.
    if (document.rules.empty()) return std::string(emptyMessage);
    return std::nullopt;
  } catch (const std::exception& failure) {
    return describe(failure);
  }
}

std::vector<std::string> VocabularyStore::names(bool textRulesEnabled) const {
  std::vector<std::string> out;
  if (!textRulesEnabled) return out;
  std::set<std::string> seen;
  for (const LiteralReplacement& rule : rules()) {
    if (platform::graphemeCount(rule.target) > maxNameCharacters) continue;
    // The first spelling wins: targets "GitHub", "github", "Kubernetes" give "GitHub" and
    // "Kubernetes". Skipped targets do not count towards maxNames.
    if (!seen.insert(platform::lowercased(rule.target)).second) continue;
    out.push_back(rule.target);
    if (out.size() == maxNames) break;
  }
  return out;
}

ReplacementOutcome VocabularyStore::applyToResult(std::string_view text) const {
  try {
    // Loads afresh for each text, so a saved edit applies to the next result without any cache to
    // refresh.
    return ReplacementOutcome{load().apply(text), std::nullopt};
  } catch (const std::exception& failure) {
    // Used for the system note and again as the returned warning, which therefore holds the
    // error's own description.
    const std::string description = describe(failure);
    systemNote("Text replacements skipped: %s", description.c_str());
    setAsideBroken();
    return ReplacementOutcome{std::string(text), description};
  }
}

// Reads the file again because the exception in applyToResult does not say which stage failed. The
// stages are then tried in order: a file that cannot be read or decoded is moved aside, while one
// that only fails validation stays.
void VocabularyStore::setAsideBroken() const {
  if (previewRules_ != nullptr) return;
  const safe_file::ReadResult read = safe_file::readNoFollow(file_, PrivateLocalFile::sizeLimit);
  if (read.status == safe_file::ReadStatus::failed && read.error == ENOENT) return;  // no rules yet: nothing broken
  if (!read.ok()) {
    setAsideOnRead(file_, "rules", safe_file::readProblem(read), log_);
    return;
  }
  ReplacementDocument document;
  try {
    document = ReplacementDocument::decode(read.bytes);
  } catch (const std::exception&) {
    setAsideOnRead(file_, "rules", "not-a-replacement-document", log_);
    return;
  }
  try {
    document.validate();
  } catch (const std::exception&) {
    // Decodable rules stay for the editor to show and mend.
    noteUnusableOnce(file_, "rules", "invalid-rules", log_);
  }
}

}  // namespace tavrin
