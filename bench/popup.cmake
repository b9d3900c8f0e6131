# Lookup popups on the real analyser and dictionary, from construction to the
# shown popup's first paint; --screenshot=FILE saves a shown popup.
find_package(SQLite3 REQUIRED)
add_executable(popup_bench ${CMAKE_CURRENT_LIST_DIR}/popup_bench.cpp)
target_link_libraries(popup_bench PRIVATE sorvane_lookup sorvane_stores SQLite::SQLite3 benchmark::benchmark)
target_include_directories(popup_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
sorvane_bench_check(popup_bench --benchmark_filter=BM_PopupToFirstPaint/seen_rows:0/)
