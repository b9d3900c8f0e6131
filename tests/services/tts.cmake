sorvane_add_test(tts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tts_test.cpp LIBS sorvane_services)
