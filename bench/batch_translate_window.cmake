# The Batch Translate window: a selected page to its first paint in fit mode,
# against decoding the page alone.
add_executable(batch_translate_window_bench ${CMAKE_CURRENT_LIST_DIR}/batch_translate_window_bench.cpp)
target_include_directories(batch_translate_window_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(batch_translate_window_bench PRIVATE sorvane_manga benchmark::benchmark)
sorvane_bench_check(batch_translate_window_bench "--benchmark_filter=BM_PageSelectedToFirstPaint|BM_ExportJob")
