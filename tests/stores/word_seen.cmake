sorvane_add_test(word_seen_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/word_seen_test.cpp LIBS sorvane_stores)
