# The settings window drawn off screen: every page in both appearances, the
# shortcut recorder's three states, the Correct-last window editing and saved;
# nothing is left in the temporary folder and no preferences file reaches the
# home folder.
add_test(NAME mode_settings_snapshot
  COMMAND sh -c "set -e; rm -rf \"$1\"; mkdir -p \"$1/tmp\" \"$1/home\"; \
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME; \
TMPDIR=\"$1/tmp\" HOME=\"$1/home\" \"$0\" --settings-snapshot \"$1/out\"; \
for look in light dark; do \
  for page in general vocabulary model shortcut text advanced privacy about try \
              shortcut-listening shortcut-refused shortcut-captured correct-last correct-last-saved; do \
    test -s \"$1/out/$look-$page.png\" || { echo missing $look-$page; exit 1; }; \
  done; \
done; \
test -z \"$(ls -A \"$1/tmp\")\" || { echo left in tmp: $(ls -A \"$1/tmp\"); exit 1; }; \
test ! -e \"$1/home/.config/tavrin\" || test -z \"$(ls -A \"$1/home/.config/tavrin\")\" || \
  { echo preferences written: $(ls -A \"$1/home/.config/tavrin\"); exit 1; }; \
test ! -e \"$1/home/Library\" || { echo Library made; exit 1; }"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/settings-snapshot)
set_tests_properties(mode_settings_snapshot PROPERTIES PASS_REGULAR_EXPRESSION "wrote snapshots to /")
add_test(NAME mode_settings_snapshot_usage
  COMMAND sh -c "\"$0\" --settings-snapshot; test $? -eq 2" $<TARGET_FILE:tavrin>)
set_tests_properties(mode_settings_snapshot_usage PROPERTIES
  PASS_REGULAR_EXPRESSION "^usage: --settings-snapshot <dir>")
add_test(NAME mode_settings_snapshot_unwritable
  COMMAND sh -c "rm -rf \"$1\"; mkdir -p \"$1\"; touch \"$1/file\"; \"$0\" --settings-snapshot \"$1/file/out\"; test $? -eq 1"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/settings-snapshot-bad)
set_tests_properties(mode_settings_snapshot_unwritable PROPERTIES FAIL_REGULAR_EXPRESSION "wrote snapshots")

# The quick controls in their four states and both appearances, no scratch folder left.
add_test(NAME mode_quick_controls_snapshot
  COMMAND sh -c "set -e; rm -rf \"$1\"; mkdir -p \"$1/tmp\"; TMPDIR=\"$1/tmp\" \"$0\" --quick-controls-snapshot \"$1/out\"; \
for look in light dark; do for state in ready ready-mode ready-prompt recording-mode; do \
  test -s \"$1/out/$look-$state.png\" || { echo missing $look-$state; exit 1; }; done; done; \
test -z \"$(ls -A \"$1/tmp\")\" || { echo left in tmp: $(ls -A \"$1/tmp\"); exit 1; }"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/quick-controls-snapshot)
set_tests_properties(mode_quick_controls_snapshot PROPERTIES PASS_REGULAR_EXPRESSION "wrote snapshots to /")
add_test(NAME mode_quick_controls_snapshot_usage
  COMMAND sh -c "\"$0\" --quick-controls-snapshot; test $? -eq 2" $<TARGET_FILE:tavrin>)
set_tests_properties(mode_quick_controls_snapshot_usage PROPERTIES
  PASS_REGULAR_EXPRESSION "^usage: --quick-controls-snapshot <dir>")
