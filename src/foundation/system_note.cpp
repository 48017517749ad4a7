// System notes and mirrored warnings go to syslog(3) with the ident
// "VemoVantle", facility user, so they land in the journal beside other
// programs' messages; with no syslog daemon they are silently dropped, which
// matches a system log that is not being read.
#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "foundation/diagnostics_log.h"
#include "foundation/process_constants.h"

namespace tavrin {

void writeToSystemLog(const std::string& text) {
  static std::once_flag opened;
  std::call_once(opened, [] { ::openlog("VemoVantle", LOG_PID | LOG_NDELAY, LOG_USER); });
  ::syslog(LOG_NOTICE, "%s", text.c_str());
}

void systemNote(const char* format, ...) {
  if (!processConstants().systemNotesEnabled || !format) return;
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length >= 0) {
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, arguments);
    writeToSystemLog(text.data());
  }
  va_end(arguments);
}

}  // namespace tavrin
