sorvane_add_test(batch_archive_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/batch_archive_test.cpp LIBS sorvane_stores)
