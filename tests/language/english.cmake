# English words looked up on the real analyser and the generated dictionary
# (tools/build-data.sh; skipped when the data are missing).
sorvane_add_test(english_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/english_test.cpp
  LIBS sorvane_language)
