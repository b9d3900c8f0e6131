add_executable(ocr_bench ${CMAKE_CURRENT_LIST_DIR}/ocr_bench.cpp)
target_link_libraries(ocr_bench PRIVATE sorvane_recognition benchmark::benchmark)
# Reading accuracy per kind of rendered screen text and the dense-screen
# scan time, each beside Tesseract called plainly on the same images.
pkg_check_modules(OCR_BENCH_TESSERACT REQUIRED IMPORTED_TARGET tesseract)
add_executable(ocr_accuracy_bench ${CMAKE_CURRENT_LIST_DIR}/ocr_accuracy_bench.cpp)
target_include_directories(ocr_accuracy_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ocr_accuracy_bench PRIVATE sorvane_capture PkgConfig::OCR_BENCH_TESSERACT benchmark::benchmark)
sorvane_bench_check(ocr_bench --benchmark_filter=BM_ScanLines)
sorvane_bench_check(ocr_accuracy_bench "--benchmark_filter=^BM_Accuracy/dark on light 14 px/" ENVIRONMENT OCR_BENCH_SAMPLES=1)
