find_package(SQLite3 REQUIRED)
target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dictionary.cpp)
target_link_libraries(sorvane_language PUBLIC sorvane_core PRIVATE SQLite::SQLite3)
