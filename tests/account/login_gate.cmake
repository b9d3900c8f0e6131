sorvane_add_test(login_gate_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/login_gate_test.cpp LIBS sorvane_account)
