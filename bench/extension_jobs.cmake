# The extension's word lookup and the single-word alternatives on the real
# analyser and the generated dictionary.
add_executable(extension_jobs_bench ${CMAKE_CURRENT_LIST_DIR}/extension_jobs_bench.cpp)
target_include_directories(extension_jobs_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(extension_jobs_bench PRIVATE sorvane_extension benchmark::benchmark)
sorvane_bench_check(extension_jobs_bench "--benchmark_filter=BM_LookupResult/latin_400|BM_LookupOneWord")
