# The log self-test of the executable: every log check that runs must hold.
# HOME points into the build folder so nothing can reach the real home.
add_test(NAME selftest_log COMMAND $<TARGET_FILE:tavrin> --log-selftest)
set_tests_properties(selftest_log PROPERTIES
  ENVIRONMENT "HOME=${PROJECT_BINARY_DIR}/selftest-home/log;VEMOVANTLE_LOG_SYSTEM=;VEMOVANTLE_LOG_SELFTEST_KEEP="
  PASS_REGULAR_EXPRESSION "PASS 19 log assertions")
