# The long-dictation self-test of the executable: every check that runs must
# hold, and the summary counts them. HOME points into the build folder so the
# preference suite never reaches the real home.
add_test(NAME selftest_long_dictation COMMAND $<TARGET_FILE:tavrin> --long-dictation-selftest)
set_tests_properties(selftest_long_dictation PROPERTIES
  ENVIRONMENT "HOME=${PROJECT_BINARY_DIR}/selftest-home/long-dictation"
  PASS_REGULAR_EXPRESSION "\nPASS [0-9]+ long dictation assertions; synthetic audio only, no microphone, no model, no worker\n"
  FAIL_REGULAR_EXPRESSION "(^|\n)FAIL ")
