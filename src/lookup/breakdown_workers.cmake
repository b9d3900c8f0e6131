# The breakdown's worker threads (translation, grammar, Anki) and their stop.
target_sources(sorvane_lookup PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/breakdown_workers.h
  ${CMAKE_CURRENT_LIST_DIR}/breakdown_workers.cpp)
target_link_libraries(sorvane_lookup PUBLIC sorvane_core sorvane_services)
