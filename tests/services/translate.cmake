sorvane_add_test(translate_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/translate_test.cpp LIBS sorvane_services)
