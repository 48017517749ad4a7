// Protected archives: a copy of an existing CAF or WAV recording placed in the
// recovery store as a kept recording (record version 2, `protectedOriginal`),
// verified byte for byte, without ever changing or removing the source. Every
// refusal's sentence ends with "original retained". Files are opened once
// without following links and checked on the open descriptor, so a file swapped
// between check and read is never read. Any thread; no shared state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "foundation/diagnostics_log.h"
#include "platform/clock.h"
#include "platform/uuid.h"

namespace tavrin {

inline constexpr std::int64_t protectedAudioLimitBytes = 16'777'216;  // 16 MiB

// The bytes of a regular file (not a link) of 1 byte to 16 MiB; throws DomainError.
std::string readProtectedAudioBytes(const std::filesystem::path& file);

// Whether `file` is the archived audio of a protected record in a recording folder directly under `root`.
bool isProtectedRecoveryAudio(const std::filesystem::path& file, const std::filesystem::path& root);

// Archives `source` under `root` as the recording `identity`; the archived audio's location.
// Running it again with the same source and identity returns the same location without copying.
std::filesystem::path archiveProtectedCapture(const std::filesystem::path& source, const std::filesystem::path& root,
                                              const platform::Uuid& identity,
                                              platform::WallTime now = platform::Clock::system().wallNow(),
                                              DiagnosticsLog& log = DiagnosticsLog::shared());

}  // namespace tavrin
