// What the takes into native Wayland windows over data-control (sway, KWin)
// share: the person's earlier clipboards, each under the MIME type wl-copy
// offers it as, and the counts a run of takes reports. Test support only.
#pragma once

#include <iostream>
#include <string>
#include <vector>

namespace tavrin::testing::data_control_takes {

struct Earlier {
  const char* name;
  const char* type;  // the MIME type wl-copy offers it under
  std::string bytes;
};

inline const std::vector<Earlier>& earlierContents() {
  static const std::vector<Earlier> contents = {
      {"a text", "text/plain;charset=utf-8", "kept before"},
      {"an image", "image/png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20)},
      {"a second text", "text/plain;charset=utf-8", "the person's own words"}};
  return contents;
}

struct Counts {
  int takes = 0;
  int sure = 0;
  int received = 0;
  int earlierKept = 0;
  int textLeftCopyable = 0;
  int saidCopied = 0;
};

inline void say(const std::string& name, const Counts& counts) {
  std::cout << name << ": takes=" << counts.takes << " sure=" << counts.sure << " received=" << counts.received
            << " earlier_kept=" << counts.earlierKept << " text_left_copyable=" << counts.textLeftCopyable
            << " said_copied=" << counts.saidCopied << "\n";
}

}  // namespace tavrin::testing::data_control_takes
