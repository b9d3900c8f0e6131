sorvane_add_test(manga_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manga_detector_test.cpp ${CMAKE_CURRENT_LIST_DIR}/manga_ocr_test.cpp
  LIBS sorvane_recognition opencv_imgproc Qt6::Gui)
target_compile_definitions(manga_tests PRIVATE SORVANE_TEST_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/fixtures")
