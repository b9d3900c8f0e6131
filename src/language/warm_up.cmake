target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/warm_up.cpp)
