sorvane_add_test(voice_audio_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/voice_audio_test.cpp LIBS sorvane_services)
