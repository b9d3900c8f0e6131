# The window layer: fail-soft window calls over one backend per window system.
find_package(Qt6 REQUIRED COMPONENTS Gui)
pkg_check_modules(WINAPI_XCB REQUIRED IMPORTED_TARGET xcb xcb-ewmh xcb-shape)
target_sources(sorvane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/winapi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winapi_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/winapi_x11.cpp)
target_link_libraries(sorvane_platform PUBLIC Qt6::Core Qt6::Gui PRIVATE PkgConfig::WINAPI_XCB)
