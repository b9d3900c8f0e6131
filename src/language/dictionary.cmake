target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dictionary.cpp ${CMAKE_CURRENT_LIST_DIR}/dictionary_file.cpp ${CMAKE_CURRENT_LIST_DIR}/written_readings.cpp)
# SQLite access goes through the stores' connection layer.
target_link_libraries(sorvane_language PUBLIC sorvane_core sorvane_stores)
