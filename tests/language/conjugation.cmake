sorvane_add_test(conjugation_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/conjugation_test.cpp LIBS sorvane_language)
