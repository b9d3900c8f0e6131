add_executable(tokenizer_bench ${CMAKE_CURRENT_LIST_DIR}/tokenizer_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tokenizer_long_line_bench.cpp)
find_path(MECAB_INCLUDE_DIR mecab.h REQUIRED)
find_library(MECAB_LIBRARY mecab REQUIRED)
target_include_directories(tokenizer_bench PRIVATE ${MECAB_INCLUDE_DIR})
target_link_libraries(tokenizer_bench PRIVATE sorvane_language ${MECAB_LIBRARY} benchmark::benchmark)
find_package(SQLite3 REQUIRED)
target_link_libraries(tokenizer_bench PRIVATE SQLite::SQLite3)
sorvane_bench_check(tokenizer_bench --benchmark_filter=BM_Tokenize/0 --benchmark_min_time=0.01)
