sorvane_add_test(words_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/words_test.cpp LIBS sorvane_stores)
