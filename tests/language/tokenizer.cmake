sorvane_add_test(tokenizer_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/tokenizer_test.cpp ${CMAKE_CURRENT_LIST_DIR}/romaji_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/unidic_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/word_units_test.cpp
  LIBS sorvane_language)
