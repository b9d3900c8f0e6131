sorvane_add_test(pitch_accent_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch_accent_test.cpp LIBS sorvane_language)
