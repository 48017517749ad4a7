# The update-check self-test of the executable: all 17 checks on canned data, one line.
add_test(NAME selftest_update_check COMMAND $<TARGET_FILE:tavrin> --update-check-selftest)
set_tests_properties(selftest_update_check PROPERTIES
  ENVIRONMENT "HOME=${PROJECT_BINARY_DIR}/selftest-home/update"
  PASS_REGULAR_EXPRESSION "^Update check selftest: 17/17 passed[\r\n]*$")
