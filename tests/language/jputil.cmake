sorvane_add_test(jputil_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/jputil_test.cpp LIBS sorvane_language)
