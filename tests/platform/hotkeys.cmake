find_package(Qt6 REQUIRED COMPONENTS DBus Test)
sorvane_add_test(hotkeys_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/hotkeys_test.cpp LIBS sorvane_platform Qt6::DBus)

# Real key presses under Xvfb: the application must run on the xcb platform,
# so this test brings its own main instead of the offscreen one.
pkg_check_modules(HOTKEYS_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms xcb-xtest)
add_executable(hotkeys_x11_tests ${CMAKE_CURRENT_LIST_DIR}/hotkeys_x11_test.cpp)
target_include_directories(hotkeys_x11_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(hotkeys_x11_tests PRIVATE sorvane_platform Qt6::Test GTest::gtest PkgConfig::HOTKEYS_TEST_XCB)
gtest_discover_tests(hotkeys_x11_tests DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 120)
