# The media self-tests and tool modes of the executable. Nothing here reaches a
# player: this machine has none, and the helper child answers that.
# Thirteen checks, every one true, in one report line; exit 0.
add_test(NAME selftest_media COMMAND sh -c
  "out=$(\"$1\" --media-selftest); status=$?; echo \"$out\"; test $status -eq 0 && test $(echo \"$out\" | grep -o '\"[a-z]*_[a-z_]*\":true' | wc -l) -eq 13 && echo \"$out\" | grep -q '^{\"checks\":{.*},\"microphoneOpened\":false,\"passed\":true,\"realMediaTouched\":false}$'"
  sh $<TARGET_FILE:tavrin>)
add_test(NAME selftest_system_media COMMAND $<TARGET_FILE:tavrin> --system-media-selftest)
set_tests_properties(selftest_system_media PROPERTIES
  PASS_REGULAR_EXPRESSION "^SKIP 0 system-media assertions: MediaRemote is compiled out of this build \\(MEDIA=0\\)")

# Each skipped playback flag wins over the media self-test, prints its line and exits 2.
foreach(flag system-media-readonly media-playback-selftest media-fixture-selftest)
  add_test(NAME mode_media_skip_${flag} COMMAND sh -c
    "out=$(\"$1\" --media-selftest --${flag}); status=$?; test $status -eq 2 && test \"$out\" = 'SKIP: MediaRemote is compiled out of this build (MEDIA=0); no playback command sent'"
    sh $<TARGET_FILE:tavrin>)
endforeach()

add_test(NAME mode_media_script_compile COMMAND $<TARGET_FILE:tavrin> --media-script-compile)
set_tests_properties(mode_media_script_compile PROPERTIES
  PASS_REGULAR_EXPRESSION "^SKIP uninstalled Chrome\nSKIP uninstalled Brave\nSKIP uninstalled VLC\nSKIP uninstalled Music\nSKIP uninstalled Spotify\nAppleScript compile-only: 0 scripts; no scripts executed, no microphone opened")

add_test(NAME mode_media_browser_fixtures COMMAND $<TARGET_FILE:tavrin> --media-browser-fixtures)
set_tests_properties(mode_media_browser_fixtures PROPERTIES
  PASS_REGULAR_EXPRESSION "^\\{\"pause\":\"\\(\\(\\) => \\{\\\\n  const key = '__vemoDictationMedia', token = 'test-token', action = 'pause';.*\"resume\":.*\"release\":.*\"check\":\"[^\n]*\\}")

# The helper child runs alone, before the environment is read: a valid request
# gets the not-running reply and status 3, a rejected one status 2.
add_test(NAME mode_native_media_helper COMMAND sh -c
  "out=$(\"$1\" --media-selftest --native-media-helper com.spotify.client snapshot '' 0); status=$?; test $status -eq 3 && test \"$out\" = '{\"error\":\"Native player is not running\",\"errorCode\":-600}'"
  sh $<TARGET_FILE:tavrin>)
set_tests_properties(mode_native_media_helper PROPERTIES ENVIRONMENT "VEMOVANTLE_LOG_SYSTEM=1")
add_test(NAME mode_native_media_helper_rejected COMMAND sh -c
  "out=$(\"$1\" --native-media-helper com.google.Chrome pause '' 0); status=$?; test $status -eq 2 && test \"$out\" = '{\"error\":\"Rejected native media helper request\"}'"
  sh $<TARGET_FILE:tavrin>)
