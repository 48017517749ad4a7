# The indicator's display self-tests and picture modes, run through the executable.
add_test(NAME selftest_airy_line COMMAND $<TARGET_FILE:tavrin> --airy-line-selftest)
set_tests_properties(selftest_airy_line PROPERTIES
  PASS_REGULAR_EXPRESSION "^PASS 4 display-only airy-line assertions\\; original PCM/meter untouched\n$")
add_test(NAME selftest_reactive_bars COMMAND $<TARGET_FILE:tavrin> --reactive-bars-selftest)
set_tests_properties(selftest_reactive_bars PROPERTIES
  PASS_REGULAR_EXPRESSION "^PASS 22 reactive-bar and style-text assertions\\; signed PCM bins, true silence, exact counts\\; microphone/model untouched\n$")
add_test(NAME selftest_settings_placement COMMAND $<TARGET_FILE:tavrin> --settings-placement-selftest)
set_tests_properties(selftest_settings_placement PROPERTIES
  PASS_REGULAR_EXPRESSION "^settings placement: 6 synthetic small/external/offscreen cases passed\n$")
add_test(NAME selftest_liquid_line COMMAND $<TARGET_FILE:tavrin> --liquid-line-selftest)
set_tests_properties(selftest_liquid_line PROPERTIES
  PASS_REGULAR_EXPRESSION "^\\{\"checks\":\\{\"continuous_spline\":true,\"dc_removed\":true,\"exact_sizes\":true,\"external_below_menu\":true,\"fallback_avoids_camera\":true,\"finite_bounded\":true,\"louder_higher\":true,\"secondary_screen\":true,\"signed_pcm\":true,\"silence_flat\":true,\"silence_settles\":true,\"stale_flat\":true,\"top_anchor_all_sizes\":true\\},\"indicatorStyle\":\"liquid-line\",\"microphoneOpened\":false,\"passed\":true\\}\n$")

# The picture modes write their files (a person reviews them); each file is
# checked to exist and hold something, and the closing line to name the folder.
set(indicator_pictures ${CMAKE_BINARY_DIR}/indicator-pictures)
function(indicator_picture_test name flag folder closing)
  set(checks "")
  foreach(file ${ARGN})
    string(APPEND checks " && test -s \"$1/${file}\"")
  endforeach()
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf \"$1\" && \"$0\" ${flag} \"$1\" | grep -qF \"${closing}\"${checks} && echo pictures-written"
            $<TARGET_FILE:tavrin> ${indicator_pictures}/${folder})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "pictures-written")
endfunction()
indicator_picture_test(mode_indicator_snapshot --indicator-snapshot sheet
  "wrote snapshots to ${indicator_pictures}/sheet"
  light-small.png light-large.png dark-small.png dark-large.png)
indicator_picture_test(mode_result_pill_snapshot --result-pill-snapshot pills
  "wrote result pills to ${indicator_pictures}/pills"
  pill-result-unsure.png pill-result-failed.png)
indicator_picture_test(mode_airy_line_render --airy-line-render airy
  "three-size before/after PNG"
  synthetic-pcm-fixture.json synthetic-pcm-before-after.png)
add_test(NAME mode_indicator_snapshot_usage
  COMMAND sh -c "\"$0\" --indicator-snapshot; test $? -eq 2" $<TARGET_FILE:tavrin>)
set_tests_properties(mode_indicator_snapshot_usage PROPERTIES PASS_REGULAR_EXPRESSION "^usage: --indicator-snapshot <dir>\n$")
