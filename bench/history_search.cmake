# A keystroke in the History window's search field to the rebuilt table over
# 100,000 stored translations, beside the store's search alone.
add_executable(history_search_bench ${CMAKE_CURRENT_LIST_DIR}/history_search_bench.cpp)
target_link_libraries(history_search_bench PRIVATE sorvane_tool_windows sorvane_stores benchmark::benchmark)
target_include_directories(history_search_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
sorvane_bench_check(history_search_bench --benchmark_filter=BM_KeystrokeToTable/kind:0)
