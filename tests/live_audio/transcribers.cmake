sorvane_add_test(transcriber_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transcribers_test.cpp
  LIBS sorvane_live_audio)
