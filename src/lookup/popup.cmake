# The lookup popup: a frameless pinned window around one result panel.
target_sources(sorvane_lookup PRIVATE ${CMAKE_CURRENT_LIST_DIR}/popup.h ${CMAKE_CURRENT_LIST_DIR}/popup.cpp)
target_link_libraries(sorvane_lookup PUBLIC sorvane_platform)
