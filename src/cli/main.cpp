// Program entry: fixes the process-wide constants, then dispatches on the flags.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("tavrin");
  return 0;
}
