// DecimalText: doubles written and read in the C locale, whatever the process
// locale. `format` gives the shortest text that reads back as the same value;
// `parse` accepts a whole text only, refusing leading white space or NUL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

class DecimalText {
 public:
  static std::string format(double value);
  static std::optional<double> parse(std::string_view text);
};

}  // namespace tavrin
