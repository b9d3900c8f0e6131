# Global hotkeys (X11 key grabs seen through Qt's native event filter) and
# the resume notice from logind on the system bus.
find_package(Qt6 REQUIRED COMPONENTS Gui DBus)
pkg_check_modules(HOTKEYS_XCB REQUIRED IMPORTED_TARGET xcb xcb-keysyms)
target_sources(sorvane_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hotkeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hotkeys_x11.cpp)
target_link_libraries(sorvane_platform PUBLIC Qt6::Core Qt6::Gui Qt6::DBus PRIVATE PkgConfig::HOTKEYS_XCB)
