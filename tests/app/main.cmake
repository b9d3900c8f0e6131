sorvane_add_test(main_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/main_test.cpp LIBS sorvane_app)
