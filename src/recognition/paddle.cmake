# The optional Paddle OCR add-on (no engine component is built in on this
# system), its install, and model preloading and idle unloading.
target_sources(sorvane_recognition PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/paddle_ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/paddle_ocr_runner_null.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_preload.cpp)
