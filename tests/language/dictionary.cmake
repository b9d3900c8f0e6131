find_package(SQLite3 REQUIRED)
sorvane_add_test(dictionary_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dictionary_test.cpp ${CMAKE_CURRENT_LIST_DIR}/entry_choice_test.cpp
  LIBS sorvane_language SQLite::SQLite3)
target_compile_definitions(dictionary_tests PRIVATE
  DICTIONARY_SCHEMA="${CMAKE_SOURCE_DIR}/tools/data/dictionary-schema.sql")

# The importer that builds the shipped database, on small inline samples.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME dictionary_importer
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/import_dictionary_test.py)
set_tests_properties(dictionary_importer PROPERTIES
  ENVIRONMENT "DICTIONARY_TOOLS=${CMAKE_SOURCE_DIR}/tools/data" TIMEOUT 120)
