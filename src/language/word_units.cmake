target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/word_units.cpp)
target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/counters.cpp)
