// DesktopWords: whose words the texts use, macOS's or a Linux desktop's. The
// key and system-term tables (KeyWords, SystemWords) each have a column per
// desktop; `kHereWords` is the running one. Texts and stored formats never
// depend on it beyond those tables.
#pragma once

namespace tavrin::platform {

enum class DesktopWords { macOS, linuxDesktop };

#ifdef __APPLE__
inline constexpr DesktopWords kHereWords = DesktopWords::macOS;
#else
inline constexpr DesktopWords kHereWords = DesktopWords::linuxDesktop;
#endif

}  // namespace tavrin::platform
