sorvane_add_test(voice_history_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_history_test.cpp LIBS sorvane_stores)
