sorvane_add_test(click_overlay_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/click_overlay_test.cpp ${CMAKE_CURRENT_LIST_DIR}/word_targets_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_workers_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overlay_attach_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_picker_test.cpp ${CMAKE_CURRENT_LIST_DIR}/overlay_scans_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_live_test.cpp ${CMAKE_CURRENT_LIST_DIR}/scan_crops_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/overlay_fixture.h
  LIBS sorvane_capture)

# On Xvfb: the probe runs an overlay on the desk's display.
add_executable(overlay_probe ${CMAKE_CURRENT_LIST_DIR}/overlay_probe.cpp)
target_link_libraries(overlay_probe PRIVATE sorvane_capture sorvane_ui)
target_include_directories(overlay_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
pkg_check_modules(CAPTURE_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
sorvane_add_test(click_overlay_x11_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/click_overlay_x11_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp
  LIBS PkgConfig::CAPTURE_TEST_XCB)
target_compile_definitions(click_overlay_x11_tests PRIVATE OVERLAY_PROBE="$<TARGET_FILE:overlay_probe>")
add_dependencies(click_overlay_x11_tests overlay_probe)
