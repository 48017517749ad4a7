/*
 * Creates the one shared executor on first use and keeps it.
 */
#include "media/system_script_executor.h"

namespace tavrin {

SystemScriptExecutor& SystemScriptExecutor::shared() {
  static SystemScriptExecutor executor;
  return executor;
}

}  // namespace tavrin
