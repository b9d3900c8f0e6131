sorvane_add_test(http_client_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp LIBS sorvane_services)
