// SetupEdition: one engine edition the check offers ("pro" or "lite"), read
// from one object of the check's "editions" list. An object without a valid
// id gives no edition; other values of the wrong type take their defaults.
// A plain value.
#pragma once

#include <optional>
#include <string>

#include "platform/json.h"

namespace tavrin {

class SetupEdition {
 public:
  static std::optional<SetupEdition> read(const platform::Json& object);

  std::string sizeText() const;

  std::string id;
  std::string name;
  std::string summary;
  bool available = false;
  bool bestFit = false;
  std::string reason;
  std::optional<double> downloadGB;
  std::optional<double> punctuationGB;
};

}  // namespace tavrin
