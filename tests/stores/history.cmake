sorvane_add_test(history_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/history_test.cpp LIBS sorvane_stores)
