# The Radicals tab and the Reading Assist window on the real analyser and the
# generated dictionary, offscreen.
add_executable(tool_windows_bench ${CMAKE_CURRENT_LIST_DIR}/tool_windows_bench.cpp)
target_link_libraries(tool_windows_bench PRIVATE sorvane_tool_windows benchmark::benchmark)
target_include_directories(tool_windows_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
sorvane_bench_check(tool_windows_bench "--benchmark_filter=BM_RadicalToggleToList|BM_ReadingAssistLongPassage/1000/")
