# A lookup popup for a sentence on the real analyser and dictionary, from
# construction to its last word card; --screenshot=FILE saves a shown popup.
add_executable(popup_bench ${CMAKE_CURRENT_LIST_DIR}/popup_bench.cpp)
target_link_libraries(popup_bench PRIVATE sorvane_lookup benchmark::benchmark)
