# The mac-features self-test: 54 checks of its own and the 19 indicator checks
# merged in, every one true, in one compact sorted report line; exit 0; and no
# test folder left behind in the temporary folder it was given.
add_test(NAME selftest_mac_features COMMAND sh -c
  "tmp=$(mktemp -d); out=$(TMPDIR=\"$tmp\" \"$1\" --mac-features-selftest); status=$?; echo \"$out\"; left=$(ls -A \"$tmp\"); rmdir \"$tmp\"; test $status -eq 0 && test -z \"$left\" && test $(echo \"$out\" | wc -l) -eq 1 && test $(echo \"$out\" | grep -o '\"[a-z0-9]*_[a-z0-9_]*\":true' | wc -l) -eq 73 && test $(echo \"$out\" | grep -o '\"[a-z0-9]*_[a-z0-9_]*\":' | wc -l) -eq 73 && echo \"$out\" | grep -q '^{\"checks\":{.*},\"microphoneOpened\":false,\"passed\":true,\"realMediaTouched\":false}$'"
  sh $<TARGET_FILE:tavrin>)
