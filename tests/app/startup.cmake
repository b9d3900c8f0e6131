# GLib reads the written entry back the way desktop sessions do.
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
sorvane_add_test(startup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp LIBS sorvane_app PkgConfig::GLIB)
