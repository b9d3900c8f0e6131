add_executable(audio_capture_bench ${CMAKE_CURRENT_LIST_DIR}/audio_capture_bench.cpp)
target_link_libraries(audio_capture_bench PRIVATE sorvane_live_audio benchmark::benchmark)
sorvane_bench_check(audio_capture_bench --benchmark_min_time=0.01)
