sorvane_add_test(jlpt_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/jlpt_test.cpp LIBS sorvane_language)
