# The layers run one way: no subsystem includes one listed above it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME layers_run_one_way COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check-layers)
# And it fails on an upward include planted into a copy of the tree.
add_test(NAME layers_upward_include_fails COMMAND ${PROJECT_SOURCE_DIR}/tests/selftests/layers_planted.sh ${PROJECT_SOURCE_DIR})
