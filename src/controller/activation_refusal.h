// ActivationRefusal: the six reasons a press does not start a take, in the
// order they are checked, each with its headline, hint, click action and the
// code the log records. A table of constants.
#pragma once

#include <map>
#include <string>

namespace tavrin {

struct ActivationRefusal {
  const char* headline;
  const char* hint;
  const char* action;  // nullptr: none
  const char* code;
};

namespace refusal {
extern const ActivationRefusal engineNotSetUp;
extern const ActivationRefusal memory;
extern const ActivationRefusal busy;
extern const ActivationRefusal microphone;
extern const ActivationRefusal accessibility;
extern const ActivationRefusal noTarget;  // the hint is built from the shortcut
}  // namespace refusal

// Headline -> code for the six refusals; other headlines log "other".
const std::map<std::string, std::string>& rejectionCodes();

}  // namespace tavrin
