/*
 * Lets the user retry, export or discard recordings whose take failed. `manageFailedAudio` shows
 * the list from `recoveryChoices` in a modal dialog and passes the chosen file to the path for
 * that button. The list can change while a dialog is open, so it is read again from the session
 * and the store before anything is done to a file. `discardFailedAudio` and `exportFailedAudio`
 * throw on failure; `discardChosen` and `exportChosen` catch that, log it and put a short message
 * in the status line.
 */
#include "controller/recovery_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "capture/pcm16_wav.h"
#include "capture/recovery_store.h"
#include "foundation/errors.h"
#include "platform/dates.h"
#include "platform/desktop/workspace.h"
#include "platform/system_words.h"
#include "platform/ui/application.h"
#include "platform/ui/save_panel.h"
#include "platform/unicode.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

// Alert buttons answer by position, counting up from the first, so these values depend on the
// order of titles in `recoveryPanel`. Close is the fourth and needs no constant, as it leads to no
// action.
constexpr int kRetry = platform::ModalResponse::alertFirstButtonReturn;
constexpr int kExport = platform::ModalResponse::alertFirstButtonReturn + 1;
constexpr int kDiscard = platform::ModalResponse::alertFirstButtonReturn + 2;

// Makes two spellings of a path comparable as text: "/a/b/../c/" becomes "/a/c". Links are not
// resolved, and the size test keeps the root "/" from becoming empty.
std::string standardized(const fs::path& path) {
  std::string text = fs::absolute(path).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

double epoch(platform::WallTime time) { return platform::toEpochSeconds(time); }

double folderCreated(const fs::path& folder) {
  struct statx info {};
  // Some file systems keep no creation time, and `statx` can then succeed with the bit missing
  // from `stx_mask`, so both are tested. Either way the folder gets the distant past and sorts
  // last among recordings of the same time.
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &info) != 0 ||
      (info.stx_mask & STATX_BTIME) == 0) {
    return epoch(distantPast());
  }
  return static_cast<double>(info.stx_btime.tv_sec) + info.stx_btime.tv_nsec / 1e9;
}

// A file that can't be examined counts as 0 bytes, so a title or a log entry can still be made for
// it.
std::int64_t fileBytes(const fs::path& file) {
  struct stat info {};
  return ::lstat(file.c_str(), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : 0;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return text;
}

std::string extensionOf(const fs::path& file) {
  std::string extension = file.extension().string();
  // `extension()` keeps the dot, so ".wav" is cut to "wav".
  if (!extension.empty()) extension.erase(0, 1);
  return extension;
}

std::optional<std::string> resolvedPath(const fs::path& path) {
  std::error_code error;
  // The weak form accepts a path whose last parts don't exist, so a deleted file still resolves
  // and simply matches nothing in the list.
  const fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return std::nullopt;
  return resolved.string();
}

// The whole file, opened once without following a link.
std::string readWhole(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw posixError(errno);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because `close` may overwrite `errno`.
      const int error = errno;
      ::close(fd);
      throw posixError(error);
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// Replaces `file` with `bytes` through a temporary file beside it.
void writeAtomically(const fs::path& file, const std::string& bytes) {
  // The temporary file shares the destination's folder because `rename` can't cross file systems.
  // `mkostemp` writes over the six X's in place, so afterwards this string holds the real name
  // that the rename and the cleanup need.
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw posixError(errno);
  std::size_t done = 0;
  int error = 0;
  while (done < bytes.size() && error == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing sets no `errno` and would repeat forever, so it counts as an I/O
    // error. A short write just moves `done` forward and the loop sends the rest.
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so that the final name is not given to data the disk has yet to
  // accept. From here on the first error is the one kept, and an existing destination stays
  // untouched until the rename succeeds.
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw posixError(error);
  }
}

}  // namespace

RecoveryActions::RecoveryActions(Context context, Hooks hooks)
    : context_(std::move(context)), hooks_(std::move(hooks)) {}

// The session's recording comes first, then the stored ones, newest first. If the store can't be
// read, the session's recording is still offered.
std::vector<fs::path> RecoveryActions::recoveryChoices() const {
  std::vector<fs::path> choices;
  if (const auto& session = context_.recovery.sessionFailedAudio()) choices.push_back(*session);
  std::vector<ManagedRecording> listed;
  try {
    listed = managedRecoveryRecords(context_.root, context_.clock.wallNow(), context_.log);
  } catch (const std::exception&) {
    return choices;
  }
  struct Entry {
    fs::path audio;
    double recorded;
    double created;
  };
  std::vector<Entry> entries;
  for (const auto& recording : listed) {
    const auto audio = recordedAudio(context_.root, recording.folder);
    if (!audio) continue;
    entries.push_back({*audio, epoch(recoveryCreatedAt(recording.folder)), folderCreated(recording.folder)});
  }
  // Folder creation breaks ties in the recorded time: two clips recorded at 100, in folders
  // created at 103 and 105, are listed with the 105 one first. Full ties keep the order of the
  // listing.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.recorded != b.recorded) return a.recorded > b.recorded;
    return a.created > b.created;
  });
  for (const auto& entry : entries) choices.push_back(entry.audio);
  return choices;
}

std::optional<fs::path> RecoveryActions::lastSavedRecoveryChoice() const {
  const auto& last = context_.recovery.lastSavedFailedAudio();
  if (!last) return std::nullopt;
  const auto wanted = resolvedPath(*last);
  if (!wanted) return std::nullopt;
  for (const auto& choice : recoveryChoices()) {
    // Both sides are resolved, so a link in either path does not hide the match. The list's own
    // spelling is returned, because `isChoice` later compares paths without resolving them.
    if (resolvedPath(choice) == wanted) return choice;
  }
  return std::nullopt;
}

int RecoveryActions::unresolvedRecoveryCount() const {
  const std::set<std::string> resolved = resolvedRecoveryAudio(context_.preferences);
  int count = 0;
  // Resolved recordings remain in the list but are not counted: three choices with one marked
  // resolved give 2.
  for (const auto& choice : recoveryChoices()) count += resolved.count(recoveryKey(choice)) == 0 ? 1 : 0;
  return count;
}

std::string RecoveryActions::choiceTitle(std::size_t row, const fs::path& audio, bool sessionOnly) {
  return std::to_string(row) + ". " + (sessionOnly ? "Session only" : "Saved locally") + " · " +
         platform::formatFileByteCount(fileBytes(audio)) + " · " + upper(extensionOf(audio));
}

RecoveryActions::Panel RecoveryActions::recoveryPanel(const std::vector<fs::path>& choices) const {
  auto popUp = std::make_shared<platform::PopUpButton>(platform::Rect(0, 0, 440, 26));
  const auto& session = context_.recovery.sessionFailedAudio();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    // Item `i` must stand for `choices[i]`, since `manageFailedAudio` uses the selected index to
    // pick from the same vector. Only the printed number starts at 1.
    popUp->addItem(choiceTitle(i + 1, choices[i], session && *session == choices[i]));
  }
  if (!choices.empty()) popUp->selectItemAt(0);
  auto alert = std::make_shared<platform::Alert>();
  alert->messageText = "Failed recording recovery";
  alert->informativeText =
      "Retry uses the local model with the current language settings, with the microphone off. Results are shown "
      "for explicit Copy; nothing is pasted. Saved clips expire after 7 days; when 3 are saved the oldest is "
      "replaced. Retry keeps its original until Discard. Export keeps the original.";
  alert->accessoryView = popUp;
  for (const char* title : {"Retry to text", "Export…", "Discard…", "Close"}) alert->addButton(title);
  return {alert, popUp};
}

// Unset hooks do not block: no `canChangeSettings` counts as permission and no `preview` as not
// previewing.
bool RecoveryActions::mayAct() const {
  const bool allowed = !hooks_.canChangeSettings || hooks_.canChangeSettings();
  return allowed && !(hooks_.preview && hooks_.preview());
}

bool RecoveryActions::canManage() const {
  if (!mayAct()) return false;
  // A session recording is enough, without reading the store. A store that fails to read counts as
  // having nothing to manage.
  if (context_.recovery.sessionFailedAudio()) return true;
  try {
    return !managedRecoveryRecords(context_.root, context_.clock.wallNow(), context_.log).empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool RecoveryActions::isChoice(const fs::path& audio) const {
  // Paths are compared as they are, so pass one that came from `recoveryChoices`; another spelling
  // of the same file is not found.
  const auto choices = recoveryChoices();
  return std::find(choices.begin(), choices.end(), audio) != choices.end();
}

void RecoveryActions::show(const std::string& headline, const std::string& hint, StatusTone tone) const {
  if (hooks_.showStatus) hooks_.showStatus(headline, hint, tone, std::nullopt);
}

// What a dialog confirmed is checked again when it closes: settings may not
// change now, or the recording went meanwhile (discarded, replaced by a newer
// one, expired), which is said rather than failed at.
bool RecoveryActions::stillThere(const fs::path& audio) const {
  if (!mayAct()) {
    show("Nothing was changed", "Tavrin is busy · try again in a moment", StatusTone::problem);
    return false;
  }
  if (!isChoice(audio)) {
    show("That recording is no longer saved", "Nothing was changed", StatusTone::ready);
    return false;
  }
  return true;
}

void RecoveryActions::manageFailedAudio() {
  if (!mayAct()) return;
  const auto choices = recoveryChoices();
  if (choices.empty()) return show("No saved recordings", "", StatusTone::ready);
  const Panel panel = recoveryPanel(choices);
  platform::Application::shared().activate();
  const int answer = panel.alert->runModal();
  const int row = panel.popUp->indexOfSelectedItem();
  if (row < 0 || row >= static_cast<int>(choices.size())) return;
  // Taken from the list the dialog displayed. In a list read again now, the same row could be a
  // different recording.
  const fs::path chosen = choices[static_cast<std::size_t>(row)];
  // Close ends here, before `stillThere`, so dismissing the dialog brings up no status message.
  if (answer != kRetry && answer != kExport && answer != kDiscard) return;
  if (!stillThere(chosen)) return;
  if (answer == kRetry) return retryFailedAudio(chosen);
  if (answer == kExport) return exportChosen(chosen);
  if (answer == kDiscard) return discardChosen(chosen);
}

void RecoveryActions::exportChosen(const fs::path& audio) {
  const std::string extension = extensionOf(audio);
  platform::SavePanel panel;
  panel.title = "Export failed recording";
  panel.nameFieldStringValue = "Tavrin-failed." + extension;
  panel.allowedContentTypes = {platform::audioContentType(extension)};
  panel.canCreateDirectories = true;
  platform::Application::shared().activate();
  // The order matters: a cancelled panel leaves quietly, and only a confirmed export goes on to
  // `stillThere`, which may report that the recording has gone.
  if (panel.runModal() != platform::ModalResponse::ok || !panel.url() || !stillThere(audio)) return;
  const std::int64_t bytes = fileBytes(audio);
  const std::string id = recoveryID(context_.recovery, audio);
  try {
    exportFailedAudio(audio, *panel.url());
  } catch (const std::exception& failure) {
    context_.log.log(DiagnosticLevel::warn, "recovery", "export",
                     {{"id", DiagnosticValue::s(id)},
                      {"bytes", DiagnosticValue::i(bytes)},
                      {"ok", DiagnosticValue::b(false)},
                      {"error", DiagnosticValue::s(errorOf(failure).message)}});
    return show("Couldn't export", "Try again", StatusTone::problem);
  }
  context_.log.log(DiagnosticLevel::info, "recovery", "export",
                   {{"id", DiagnosticValue::s(id)}, {"bytes", DiagnosticValue::i(bytes)}, {"ok", DiagnosticValue::b(true)}});
  show("Recording exported", "The original stays until you discard it", StatusTone::ready);
}

void RecoveryActions::discardChosen(const fs::path& audio) {
  platform::Alert confirm;
  confirm.messageText = "Discard this failed recording?";
  confirm.informativeText = "This permanently deletes the selected original. Export first if you need the audio.";
  confirm.addButton("Discard");
  confirm.addButton("Cancel");
  platform::Application::shared().activate();
  if (confirm.runModal() != platform::ModalResponse::alertFirstButtonReturn || !stillThere(audio)) return;
  // Looked up while the recording still exists, for use in the log entry written after the
  // deletion.
  const std::string id = recoveryID(context_.recovery, audio);
  try {
    discardFailedAudio(audio);
  } catch (const std::exception& failure) {
    context_.log.log(DiagnosticLevel::warn, "recovery", "discard",
                     {{"id", DiagnosticValue::s(id)},
                      {"ok", DiagnosticValue::b(false)},
                      {"error", DiagnosticValue::s(errorOf(failure).message)}});
    return show("Couldn't discard", "Try again", StatusTone::problem);
  }
  context_.log.log(DiagnosticLevel::info, "recovery", "discard",
                   {{"id", DiagnosticValue::s(id)}, {"ok", DiagnosticValue::b(true)}});
  show("Recording discarded", "", StatusTone::ready);
}

void RecoveryActions::retryLastSavedAudio() {
  // If the last saved recording is no longer listed, the user gets the full dialog instead.
  if (const auto last = lastSavedRecoveryChoice()) return retryFailedAudio(*last);
  manageFailedAudio();
}

void RecoveryActions::retryFailedAudio(const fs::path& audio) {
  // These cases return without a message; low memory and unreadable audio below are explained to
  // the user.
  if (!mayAct() || (hooks_.systemSuspended && hooks_.systemSuspended()) || !isChoice(audio)) return;
  if (hooks_.memoryPressureActive && hooks_.memoryPressureActive()) {
    return show(platform::SystemWords::say("Your Mac is low on memory"), "Close a few apps, then try again", StatusTone::problem);
  }
  const auto frames = validateCapturedAudio(audio, std::nullopt);
  std::optional<std::string> error;
  if (!frames) error = frames.error().message;
  // Audio can pass validation and still hold no frames. That is an error too, since there would be
  // nothing to turn into text.
  if (frames && *frames < 1) error = "No audio frames; export or discard this recording";
  if (error) {
    context_.log.log(DiagnosticLevel::warn, "recovery", "retry-failed", {{"error", DiagnosticValue::s(*error)}});
    return show("Couldn't try again", "Your recording is still saved", StatusTone::problem);
  }
  // The work is handed to the hook, so returning from here says nothing about how the retry went.
  if (hooks_.startRetry) hooks_.startRetry(audio);
}

void RecoveryActions::discardFailedAudio(const fs::path& audio) {
  // Refused while a retry runs, so a recording is not deleted in the middle of one. The check sits
  // here as well as in the dialogs because this method deletes whoever calls it.
  if (context_.recovery.retrying() || !isChoice(audio)) throw makeError(kDictationErrorDomain, unavailableForDiscard);
  const auto& session = context_.recovery.sessionFailedAudio();
  if (session && *session == audio) {
    std::error_code error;
    // The session's recording goes together with its whole parent folder, so that folder must hold
    // nothing else worth keeping. It is forgotten after the removal succeeds; on an error it stays
    // listed and can be discarded again.
    fs::remove_all(audio.parent_path(), error);
    if (error) throw posixError(error.value());
    context_.recovery.forgetSessionFailedAudio(audio);
  } else {
    discardStoredRecording(context_.root, audio);
  }
  std::set<std::string> resolved = resolvedRecoveryAudio(context_.preferences);
  // The mark goes with the recording, so the preferences do not collect keys of deleted audio.
  // Erasing a key that isn't there does nothing.
  resolved.erase(recoveryKey(audio));
  setResolvedRecoveryAudio(context_.preferences, resolved);
}

void RecoveryActions::exportFailedAudio(const fs::path& audio, const fs::path& destination) {
  // Exporting onto the original would replace the very file that is meant to stay. Normalizing
  // first makes "/a/./x.wav" and "/a/x.wav" count as the same place.
  if (standardized(audio) == standardized(destination)) {
    throw textRulesError("Choose a different export destination");
  }
  // The source is read completely into memory before the destination is touched, so a failed read
  // leaves an existing file there as it was.
  writeAtomically(destination, readWhole(audio));
}

void RecoveryActions::showRecoveredAudio() {
  platform::Workspace::shared().openURL(platform::Workspace::fileURL(context_.root));
}

void RecoveryActions::showEmergencyAudio() {
  const auto folder = emergencyRecoveryFolder(context_.preferences);
  // With no emergency folder on record there is nothing to open, and the call does nothing.
  if (folder) platform::Workspace::shared().openURL(platform::Workspace::fileURL(*folder));
}

}  // namespace tavrin
