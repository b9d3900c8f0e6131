sorvane_add_test(paddle_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/paddle_ocr_test.cpp ${CMAKE_CURRENT_LIST_DIR}/model_preload_test.cpp
  LIBS sorvane_recognition)
