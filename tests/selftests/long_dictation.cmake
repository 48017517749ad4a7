# The long-dictation self-test of the executable: all thirty checks run (the
# indicator and the adoption of interrupted captures are in) and hold. HOME
# points into the build folder so the preference suite never reaches the real
# home.
add_test(NAME selftest_long_dictation COMMAND $<TARGET_FILE:tavrin> --long-dictation-selftest)
set_tests_properties(selftest_long_dictation PROPERTIES
  ENVIRONMENT "HOME=${PROJECT_BINARY_DIR}/selftest-home/long-dictation"
  PASS_REGULAR_EXPRESSION "\nPASS 30 long dictation assertions; synthetic audio only, no microphone, no model, no worker\n"
  FAIL_REGULAR_EXPRESSION "(^|\n)(FAIL|SKIP) ")
