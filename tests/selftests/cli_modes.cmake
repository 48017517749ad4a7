# Command-line tool modes run through the real executable.
add_test(NAME mode_corrections_learn
  COMMAND sh -c "echo '[[\"i red it\",\"I read it\"]]' | \"$<TARGET_FILE:tavrin>\" --corrections-learn")
set_tests_properties(mode_corrections_learn PROPERTIES
  PASS_REGULAR_EXPRESSION "^\\[\\[\\{\"wrong\":\"red\",\"right\":\"read\"\\}\\]\\]")
add_test(NAME mode_corrections_learn_usage
  COMMAND sh -c "echo 'not json' | \"$<TARGET_FILE:tavrin>\" --corrections-learn; test $? -eq 2")
