# Everyday sentences on the real analyser and the generated data
# (tools/build-data.sh; skipped when the data are missing).
sorvane_add_test(everyday_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/everyday_test.cpp
  LIBS sorvane_language)
