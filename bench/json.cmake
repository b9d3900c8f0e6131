add_executable(json_bench ${CMAKE_CURRENT_LIST_DIR}/json_bench.cpp)
target_link_libraries(json_bench PRIVATE sorvane_core benchmark::benchmark)
sorvane_bench_check(json_bench --benchmark_filter=BM_ParseJson/1000/ --benchmark_min_time=0.01)
