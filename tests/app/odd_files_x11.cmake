# Data files the program cannot use, on Xvfb: the test build over an
# installation folder of the test's own, and the built program over a folder
# in place of its settings file; screenshots go to the build folder.
sorvane_add_test(odd_files_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/odd_files_x11_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp
  LIBS sorvane_app PkgConfig::APP_TEST_XCB)
target_compile_definitions(odd_files_x11_tests PRIVATE SORVANE2_PROGRAM="$<TARGET_FILE:sorvane2>"
  SORVANE2_TEST_PROGRAM="$<TARGET_FILE:sorvane2_test_program>"
  SORVANE_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
  SORVANE_SCREENSHOTS="${CMAKE_CURRENT_BINARY_DIR}/screenshots")
add_dependencies(odd_files_x11_tests sorvane2 sorvane2_test_program)
