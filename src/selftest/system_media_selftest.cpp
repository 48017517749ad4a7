/*
 * Prints the fixed skip line and returns true; without a stream, standard output is used.
 */
#include "selftest/system_media_selftest.h"

#include <iostream>

namespace tavrin {

bool systemMediaSelftest(std::ostream& out) {
  out << kSystemMediaSkipLine << std::endl;
  return true;
}

bool systemMediaSelftest() { return systemMediaSelftest(std::cout); }

}  // namespace tavrin
