# OCR front end and the system OCR engine (Tesseract on Linux).
target_sources(sorvane_recognition PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ocr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lanczos.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_look.cpp
  ${CMAKE_CURRENT_LIST_DIR}/system_ocr.cpp)
target_link_libraries(sorvane_recognition PUBLIC sorvane_core Qt6::Core Qt6::Gui)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(TESSERACT REQUIRED IMPORTED_TARGET tesseract)
  pkg_check_modules(LEPTONICA REQUIRED IMPORTED_TARGET lept)
  find_package(OpenMP REQUIRED COMPONENTS CXX)
  target_sources(sorvane_recognition PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_ocr_tesseract.cpp)
  target_link_libraries(sorvane_recognition PRIVATE PkgConfig::TESSERACT PkgConfig::LEPTONICA OpenMP::OpenMP_CXX)
else()
  target_sources(sorvane_recognition PRIVATE ${CMAKE_CURRENT_LIST_DIR}/system_ocr_null.cpp)
endif()
