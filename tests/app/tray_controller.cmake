sorvane_add_test(tray_controller_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tray_controller_test.cpp LIBS sorvane_app)
