sorvane_add_test(stats_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/stats_test.cpp LIBS sorvane_stores)
