find_package(SQLite3 REQUIRED)
sorvane_add_test(sentences_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sentences_test.cpp LIBS sorvane_language SQLite::SQLite3)
