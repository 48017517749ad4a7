/*
 * Counts one open batch on the shared domain state at construction and gives it back exactly once,
 * through `end()` or the destructor.
 */
#include "platform/preferences_write_batch.h"

#include <utility>

namespace tavrin::platform {

PreferencesWriteBatch::PreferencesWriteBatch(Preferences preferences) : preferences_(std::move(preferences)) {
  preferences_.deferWrites();
}

PreferencesWriteBatch::~PreferencesWriteBatch() { end(); }

bool PreferencesWriteBatch::end() {
  if (!open_) return true;
  open_ = false;
  return preferences_.endDeferredWrites();
}

}  // namespace tavrin::platform
