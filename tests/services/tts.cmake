find_package(Qt6 REQUIRED COMPONENTS Multimedia)
sorvane_add_test(tts_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tts_test.cpp LIBS sorvane_services Qt6::Multimedia)
