find_package(SQLite3 REQUIRED)
sorvane_add_test(dictionary_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictionary_test.cpp
  LIBS sorvane_language SQLite::SQLite3)
target_compile_definitions(dictionary_tests PRIVATE
  DICTIONARY_SCHEMA="${CMAKE_SOURCE_DIR}/tools/data/dictionary-schema.sql")
