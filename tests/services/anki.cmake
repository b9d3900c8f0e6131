sorvane_add_test(anki_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/anki_test.cpp LIBS sorvane_services)
