# The controller self-test against the real settings window: every check
# passes, the summary counts the PASS lines before it, the run leaves nothing
# in the temporary folder, and the user's planted preferences, corrections and
# history keep their bytes while nothing new appears in the home folder.
add_test(NAME selftest_settings
  COMMAND sh -c "set -e; rm -rf \"$1\"; mkdir -p \"$1/tmp\" \"$1/home/.config/tavrin\" \"$1/data\"; \
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME; \
data=\"$1/home/.local/share/tavrin\"; mkdir -p \"$data\"; \
echo '{\"appearance\":\"dark\",\"numbersAsDigits\":true}' > \"$1/home/.config/tavrin/com.vemo.zavavazarodivu.json\"; \
echo '{\"version\":1,\"entries\":[]}' > \"$data/corrections.json\"; echo '{}' > \"$data/history.jsonl\"; \
(cd \"$1/home\" && find . -type f -exec md5sum {} + | sort && find . -type d | sort) > \"$1/home-before.txt\"; \
TMPDIR=\"$1/tmp\" HOME=\"$1/home\" VEMO_SETTINGS_RENDER_DIR=\"$1/renders\" \"$0\" --settings-selftest > \"$1/out.txt\"; \
cat \"$1/out.txt\"; \
passes=$(grep -c '^PASS ' \"$1/out.txt\"); \
test \"$(tail -n 1 \"$1/out.txt\")\" = \"PASS $((passes - 1)) native Settings assertions\" || { echo bad summary; exit 1; }; \
test \"$(head -n 1 \"$1/out.txt\")\" = 'PASS settings never opens during construction' || { echo bad first line; exit 1; }; \
! grep -q '^SKIP drag-to-move' \"$1/out.txt\" || { echo drags skipped; exit 1; }; \
test -z \"$(ls -A \"$1/tmp\")\" || { echo left in tmp: $(ls -A \"$1/tmp\"); exit 1; }; \
(cd \"$1/home\" && find . -type f -exec md5sum {} + | sort && find . -type d | sort) | cmp -s - \"$1/home-before.txt\" || { echo home changed; exit 1; }; \
for width in 880 760; do for page in General Text About Advanced advanced-recovery; do \
  test -s \"$1/renders/settings-$page-$width.png\" || { echo missing $page-$width; exit 1; }; done; done; \
echo settings selftest clean"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/selftest-settings)
set_tests_properties(selftest_settings PROPERTIES
  PASS_REGULAR_EXPRESSION "native Settings assertions\nsettings selftest clean"
  TIMEOUT 300)

# The same run with the recovery alert put before a person: with no one to
# answer, the scripted Close lets it go on, and the alert's picture is
# written beside the pages'.
add_test(NAME selftest_settings_recovery_review
  COMMAND sh -c "set -e; rm -rf \"$1\"; mkdir -p \"$1/tmp\" \"$1/home\"; \
TMPDIR=\"$1/tmp\" HOME=\"$1/home\" VEMO_RECOVERY_UI_REVIEW=1 VEMO_SETTINGS_RENDER_DIR=\"$1/renders\" \
\"$0\" --settings-selftest > \"$1/out.txt\"; \
tail -n 3 \"$1/out.txt\"; \
passes=$(grep -c '^PASS ' \"$1/out.txt\"); \
test \"$(tail -n 1 \"$1/out.txt\")\" = \"PASS $((passes - 1)) native Settings assertions\" || { echo bad summary; exit 1; }; \
grep -qx 'PASS recovery offers explicit Retry Export Discard Close' \"$1/out.txt\" || { echo no recovery line; exit 1; }; \
test -s \"$1/renders/settings-recovery-review.png\" || { echo missing settings-recovery-review.png; exit 1; }; \
echo recovery review clean"
          $<TARGET_FILE:tavrin> ${PROJECT_BINARY_DIR}/selftest-settings-recovery-review)
set_tests_properties(selftest_settings_recovery_review PROPERTIES
  PASS_REGULAR_EXPRESSION "native Settings assertions\nrecovery review clean"
  TIMEOUT 300)
