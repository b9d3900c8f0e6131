# More learner cases on the real analyser and dictionary: word pieces in
# romaji, kana verbs by their object, potentials, set phrases, numbers
# (skipped when the data are missing).
sorvane_add_test(learner_words_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/learner_words_test.cpp
  LIBS sorvane_language)
