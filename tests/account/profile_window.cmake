sorvane_add_test(profile_window_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_window_test.cpp LIBS sorvane_account)
