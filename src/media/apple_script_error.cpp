/*
 * Writes only the fields that are set, message first, and drops the last separator's space; with
 * neither set the text is "{}".
 */
#include "media/apple_script_error.h"

#include "media/media_scripts.h"

namespace tavrin {

std::string AppleScriptError::description() const {
  std::string text = "{";
  if (message) text += "NSAppleScriptErrorMessage = " + MediaScripts::quote(*message) + "; ";
  if (number) text += "NSAppleScriptErrorNumber = " + std::to_string(*number) + "; ";
  if (text.size() > 1) text.pop_back();
  return text + "}";
}

}  // namespace tavrin
