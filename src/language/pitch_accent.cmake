# The accent table and the mora rules.
target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pitch_accent.cpp)
target_link_libraries(sorvane_language PUBLIC sorvane_core)
