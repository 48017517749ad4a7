# The controller self-test against the real settings window: every check
# passes, the summary counts the PASS lines before it, and the run leaves
# nothing in the temporary folder and no preferences file in the home folder.
add_test(NAME selftest_settings
  COMMAND sh -c "set -e; rm -rf \"$1\"; mkdir -p \"$1/tmp\" \"$1/home\"; \
TMPDIR=\"$1/tmp\" HOME=\"$1/home\" \"$0\" --settings-selftest > \"$1/out.txt\"; \
cat \"$1/out.txt\"; \
passes=$(grep -c '^PASS ' \"$1/out.txt\"); \
test \"$(tail -n 1 \"$1/out.txt\")\" = \"PASS $((passes - 1)) native Settings assertions\" || { echo bad summary; exit 1; }; \
test \"$(head -n 1 \"$1/out.txt\")\" = 'PASS settings never opens during construction' || { echo bad first line; exit 1; }; \
test -z \"$(ls -A \"$1/tmp\")\" || { echo left in tmp: $(ls -A \"$1/tmp\"); exit 1; }; \
test ! -e \"$1/home/Library/Preferences\" || test -z \"$(ls -A \"$1/home/Library/Preferences\")\" || \
  { echo preferences written: $(ls -A \"$1/home/Library/Preferences\"); exit 1; }; \
echo settings selftest clean"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/selftest-settings)
set_tests_properties(selftest_settings PROPERTIES
  PASS_REGULAR_EXPRESSION "native Settings assertions\nsettings selftest clean"
  TIMEOUT 300)
