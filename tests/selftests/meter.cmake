# The meter self-test of the executable: every audio-input decision check must hold.
add_test(NAME selftest_meter COMMAND $<TARGET_FILE:tavrin> --meter-selftest)
set_tests_properties(selftest_meter PROPERTIES
  ENVIRONMENT "TAVRIN_AUDIO_DEVICES="
  PASS_REGULAR_EXPRESSION "\"microphoneOpened\":false,\"passed\":true}")

# The input-device listing over a described built-in and Bluetooth input.
add_test(NAME selftest_input_devices COMMAND $<TARGET_FILE:tavrin> --input-devices)
set_tests_properties(selftest_input_devices PROPERTIES
  ENVIRONMENT "TAVRIN_AUDIO_DEVICES=${CMAKE_CURRENT_LIST_DIR}/meter_devices.json"
  PASS_REGULAR_EXPRESSION "switch=on picks=\"MacBook Pro Microphone\" id=3 source=builtin-over-bluetooth")

# The same with a described built-in input, so the device-unit check runs too.
add_test(NAME selftest_meter_described COMMAND $<TARGET_FILE:tavrin> --meter-selftest)
set_tests_properties(selftest_meter_described PROPERTIES
  ENVIRONMENT "TAVRIN_AUDIO_DEVICES=${CMAKE_CURRENT_LIST_DIR}/meter_devices.json"
  PASS_REGULAR_EXPRESSION "\"b64_device_unit_opens_unstarted\":true.*\"passed\":true}")
