// The child's side of a test starting a program: the environment given and
// nothing of the test's, then the program in place of the child; 127 when it
// cannot start. Test support only.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tavrin::testing {

// `search`: `argv[0]` is looked up on PATH; otherwise it is a path.
[[noreturn]] inline void execProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                     bool search = true) {
  ::clearenv();
  for (const auto& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  if (search) {
    ::execvp(args[0], args.data());
  } else {
    ::execv(args[0], args.data());
  }
  ::_exit(127);
}

}  // namespace tavrin::testing
