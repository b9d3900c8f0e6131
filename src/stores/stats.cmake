target_sources(sorvane_stores PRIVATE ${CMAKE_CURRENT_LIST_DIR}/stats.cpp)
