// UserFormatSaver: writes one new writing-format file for the "Add my own
// format" dialog. It never replaces a file: the name "<slug>.md" is claimed
// exclusively, and when it is taken, "<slug>-2.md", "-3" and so on, so a file
// made by anyone between two looks is never overwritten. The file appears
// whole or not at all (written aside, then linked in place). The format's
// slug, file text and folder belong to the models subsystem and arrive as
// hooks. The log gets the instructions' length, never the text. Main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/diagnostics_log.h"
#include "platform/result.h"

namespace tavrin {

class UserFormatSaver {
 public:
  static constexpr const char* fallbackBase = "my-format";
  static constexpr int maxNumber = 10000;

  struct Hooks {
    std::function<std::filesystem::path()> ensureSkillsDirectory;  // creates the folder when missing
    std::function<std::string(std::string_view name)> slug;
    std::function<std::string(const std::string& name, const std::string& trigger,
                              const std::string& instructions)>
        formatFileText;
    std::function<void()> formatsChanged;  // the Modes page refills its chips
  };

  UserFormatSaver(DiagnosticsLog& log, Hooks hooks);

  // The new file's location, or nothing when no file was written (an empty
  // name or instructions, missing hooks, or a failed write, which is logged).
  std::optional<std::filesystem::path> saveFormat(std::string_view name, std::string_view trigger,
                                                  std::string_view instructions);

  // Creates "<base>.md", else "<base>-N.md" with the smallest free N from 2,
  // each claimed exclusively, holding `text`. Never replaces a file.
  static platform::Result<std::filesystem::path> createExclusively(const std::filesystem::path& folder,
                                                                   const std::string& base, std::string_view text);

 private:
  void failed(const std::string& description);

  DiagnosticsLog& log_;
  Hooks hooks_;
};

}  // namespace tavrin
