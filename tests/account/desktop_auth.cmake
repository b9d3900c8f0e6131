sorvane_add_test(desktop_auth_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/desktop_auth_test.cpp LIBS sorvane_account)
sorvane_add_test(login_flow_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_flow_test.cpp LIBS sorvane_account)
