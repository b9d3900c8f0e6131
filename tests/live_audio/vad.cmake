sorvane_add_test(vad_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/vad_test.cpp
  LIBS sorvane_live_audio)
