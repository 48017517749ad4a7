# The setup check probe on a fresh home: the stand-in setup tool checks this
# machine through the real runner and the check phase ends done.
add_test(NAME selftest_setup_check_probe
  COMMAND /bin/sh -c "rm -rf \"$0\" && HOME=\"$0\" \"$1\" --setup-check-probe"
          ${PROJECT_BINARY_DIR}/selftest-home/setup-probe $<TARGET_FILE:tavrin>)
set_tests_properties(selftest_setup_check_probe PROPERTIES
  PASS_REGULAR_EXPRESSION "\"check\" : \"done\""
  TIMEOUT 120)

# The first-run setup window and flow over the fake setup tool: 93 checks, and
# the 13 page renders written where VEMO_SETUP_RENDER_DIR points.
add_test(NAME selftest_setup_ui
  COMMAND /bin/sh -c "rm -rf \"$0\" && VEMO_SETUP_RENDER_DIR=\"$0\" \"$1\" --setup-ui-selftest"
          ${PROJECT_BINARY_DIR}/selftest-renders/setup $<TARGET_FILE:tavrin>)
set_tests_properties(selftest_setup_ui PROPERTIES
  PASS_REGULAR_EXPRESSION "\"fakeCalls\":[0-9]+,\"microphoneOpened\":false,\"passed\":true}\nPASS 93 setup assertions; design v2 four steps"
  FAIL_REGULAR_EXPRESSION "^CREDIT |\nCREDIT |\nFAIL "
  TIMEOUT 120)
