sorvane_add_test(asr_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/asr_test.cpp
  LIBS sorvane_live_audio sorvane_recognition)
