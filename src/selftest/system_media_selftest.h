// The system media self-test ("--system-media-selftest"): the system's media
// service is compiled out of this build, so it asserts nothing and prints its
// skip line; the program entry exits 0 whatever it returns.
#pragma once

#include <iosfwd>

namespace tavrin {

inline constexpr const char* kSystemMediaSkipLine =
    "SKIP 0 system-media assertions: MediaRemote is compiled out of this build (MEDIA=0)";

bool systemMediaSelftest();
bool systemMediaSelftest(std::ostream& out);

}  // namespace tavrin
