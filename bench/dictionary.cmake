find_package(SQLite3 REQUIRED)
add_executable(dictionary_bench ${CMAKE_CURRENT_LIST_DIR}/dictionary_bench.cpp)
target_link_libraries(dictionary_bench PRIVATE sorvane_language SQLite::SQLite3 benchmark::benchmark)
sorvane_bench_check(dictionary_bench "--benchmark_filter=BM_LookupNotInMemo/kana|BM_SearchByTwoRadicals/tree_eye" --benchmark_min_time=0.01)
