# The layout engine's tests: a binary of their own, labelled with the
# diagram editor's subsystem.
add_executable(diagram_layout_tests ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp)
target_link_libraries(diagram_layout_tests PRIVATE diagram_layout GTest::gtest GTest::gmock GTest::gtest_main)
target_compile_definitions(diagram_layout_tests PRIVATE QUILL_TEST_DATA="${CMAKE_CURRENT_LIST_DIR}")
gtest_discover_tests(diagram_layout_tests
  DISCOVERY_MODE PRE_TEST
  PROPERTIES LABELS diagram)
