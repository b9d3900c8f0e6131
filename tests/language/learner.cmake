# Learner cases on the real analyser and the generated dictionary
# (tools/build-data.sh; skipped when the data are missing).
sorvane_add_test(learner_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/learner_test.cpp
  LIBS sorvane_language)
