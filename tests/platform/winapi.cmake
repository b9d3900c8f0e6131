sorvane_add_test(winapi_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/winapi_test.cpp LIBS sorvane_platform)

# The X11 backend under Xvfb; the test drives the server through xcb itself.
pkg_check_modules(WINAPI_TEST_XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-shape)
sorvane_add_test(winapi_x11_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/winapi_x11_test.cpp
  LIBS sorvane_platform PkgConfig::WINAPI_TEST_XCB)
