// PreferencesWriteBatch: while it lives, changes to its domain (through any
// handle) stay in memory; when it ends, the domain's file is written once if
// anything changed. Used where several settings change together, so a fresh
// start does not write and sync the same file once per key. Batches nest; a
// failed final write keeps the values in memory and shows in `lastError`.
// Not copyable; end it on any thread.
#pragma once

#include "platform/preferences.h"

namespace tavrin::platform {

class PreferencesWriteBatch {
 public:
  explicit PreferencesWriteBatch(Preferences preferences);
  ~PreferencesWriteBatch();
  PreferencesWriteBatch(const PreferencesWriteBatch&) = delete;
  PreferencesWriteBatch& operator=(const PreferencesWriteBatch&) = delete;

  // Ends the batch now; false when its write failed. Later calls do nothing.
  bool end();

 private:
  Preferences preferences_;
  bool open_ = true;
};

}  // namespace tavrin::platform
