add_executable(vad_bench ${CMAKE_CURRENT_LIST_DIR}/vad_bench.cpp)
target_link_libraries(vad_bench PRIVATE sorvane_live_audio benchmark::benchmark)
sorvane_bench_check(vad_bench --benchmark_min_time=0.01)
