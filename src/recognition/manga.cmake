# The manga page pipeline: text-region detector (ONNX model through OpenCV's
# dnn module), line splitting, reading order and the manga OCR model.
find_package(OpenCV REQUIRED COMPONENTS core imgproc dnn)
target_sources(sorvane_recognition PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/manga_detector.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manga_detector_lines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manga_detector_opencv.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manga_ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/manga_ocr_runner_null.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_hub.cpp)
# The line splitter's header speaks OpenCV's types, so its users link OpenCV too.
target_include_directories(sorvane_recognition SYSTEM PUBLIC ${OpenCV_INCLUDE_DIRS})
target_link_libraries(sorvane_recognition PUBLIC opencv_core PRIVATE opencv_imgproc opencv_dnn)
