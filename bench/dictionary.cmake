find_package(SQLite3 REQUIRED)
add_executable(dictionary_bench ${CMAKE_CURRENT_LIST_DIR}/dictionary_bench.cpp)
target_link_libraries(dictionary_bench PRIVATE sorvane_language SQLite::SQLite3 benchmark::benchmark)
