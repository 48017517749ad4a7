// SavePanel: the modal "save as" panel: a title, a proposed file name, the
// allowed content types and whether folders may be created. Like alerts it
// never blocks: runModal takes its answer (OK with a chosen file, or Cancel)
// from a process-wide script that tests fill, and answers Cancel when the
// script is empty. Every panel that runs is recorded. Main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::platform {

// What a ran save panel showed, for tests.
struct SavePanelRecord {
  std::string title;
  std::string nameFieldStringValue;
  std::vector<std::string> allowedContentTypes;
  bool canCreateDirectories = false;
  int response = 0;
};

class SavePanel {
 public:
  std::string title;
  std::string nameFieldStringValue;
  std::vector<std::string> allowedContentTypes;  // uniform type identifiers
  bool canCreateDirectories = false;

  // ModalResponse::ok with `url()` set, or ModalResponse::cancel.
  int runModal();
  const std::optional<std::filesystem::path>& url() const { return url_; }

  // The next panel answers OK with `file` (relative names go beside nothing: use absolute paths).
  static void scriptChoice(const std::filesystem::path& file);
  // The next panel answers Cancel.
  static void scriptCancel();
  static void clearScript();
  static const std::vector<SavePanelRecord>& history();
  static void clearHistory();

 private:
  std::optional<std::filesystem::path> url_;
};

// The type identifier for a file extension, conforming to data; "public.audio" when the extension names none.
std::string audioContentType(const std::string& extension);

}  // namespace tavrin::platform
