# The setup check probe on a fresh home: the stand-in setup tool checks this
# machine through the real runner and the check phase ends done.
add_test(NAME selftest_setup_check_probe
  COMMAND /bin/sh -c "rm -rf \"$0\" && HOME=\"$0\" \"$1\" --setup-check-probe"
          ${PROJECT_BINARY_DIR}/selftest-home/setup-probe $<TARGET_FILE:tavrin>)
set_tests_properties(selftest_setup_check_probe PROPERTIES
  PASS_REGULAR_EXPRESSION "\"check\" : \"done\""
  TIMEOUT 120)
