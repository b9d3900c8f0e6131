sorvane_add_test(popup_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/popup_test.cpp LIBS sorvane_lookup)
