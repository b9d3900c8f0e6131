sorvane_add_test(ocr_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocr_test.cpp ${CMAKE_CURRENT_LIST_DIR}/lanczos_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/system_ocr_test.cpp
  LIBS sorvane_recognition)
