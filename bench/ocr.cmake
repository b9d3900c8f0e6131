add_executable(ocr_bench ${CMAKE_CURRENT_LIST_DIR}/ocr_bench.cpp)
target_link_libraries(ocr_bench PRIVATE sorvane_recognition benchmark::benchmark)
# Reading accuracy per kind of rendered screen text and the dense-screen
# scan time, each beside Tesseract called plainly on the same images.
pkg_check_modules(OCR_BENCH_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
add_executable(ocr_accuracy_bench ${CMAKE_CURRENT_LIST_DIR}/ocr_accuracy_bench.cpp)
target_include_directories(ocr_accuracy_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ocr_accuracy_bench PRIVATE sorvane_capture PkgConfig::OCR_BENCH_TESSERACT benchmark::benchmark)
