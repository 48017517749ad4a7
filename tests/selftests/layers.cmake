# The layers run one way: no subsystem includes one listed above it.
# Debian's interpreter, as the program's own tools use, not whichever comes
# first on the PATH: probing a PATH's version managers makes a configure slow.
add_test(NAME layers_run_one_way COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/check-layers)
# And it fails on an upward include planted into a copy of the tree.
add_test(NAME layers_upward_include_fails COMMAND ${PROJECT_SOURCE_DIR}/tests/selftests/layers_planted.sh ${PROJECT_SOURCE_DIR})
