sorvane_add_test(sqlite_schema_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/sqlite_schema_test.cpp LIBS sorvane_stores)
