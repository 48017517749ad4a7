# Command-line tool modes run through the real executable.
add_test(NAME mode_corrections_learn
  COMMAND sh -c "echo '[[\"i red it\",\"I read it\"]]' | \"$<TARGET_FILE:tavrin>\" --corrections-learn")
set_tests_properties(mode_corrections_learn PROPERTIES
  PASS_REGULAR_EXPRESSION "^\\[\\[\\{\"wrong\":\"red\",\"right\":\"read\"\\}\\]\\]")
add_test(NAME mode_corrections_learn_usage
  COMMAND sh -c "echo 'not json' | \"$<TARGET_FILE:tavrin>\" --corrections-learn; test $? -eq 2")

# The support prompt drawn off screen in both appearances.
add_test(NAME mode_support_prompt_snapshot
  COMMAND sh -c "rm -rf \"$1\" && \"$0\" --support-prompt-snapshot \"$1\" && test -s \"$1/support-prompt-light.png\" && test -s \"$1/support-prompt-dark.png\""
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/support-prompt-snapshot)
set_tests_properties(mode_support_prompt_snapshot PROPERTIES
  PASS_REGULAR_EXPRESSION "^wrote support prompt snapshots to /")
add_test(NAME mode_support_prompt_snapshot_usage
  COMMAND sh -c "\"$0\" --support-prompt-snapshot; test $? -eq 2" $<TARGET_FILE:tavrin>)
set_tests_properties(mode_support_prompt_snapshot_usage PROPERTIES
  PASS_REGULAR_EXPRESSION "^usage: --support-prompt-snapshot <dir>")
