# Blocking HTTP client for worker threads, shared by every online service.
target_sources(sorvane_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_exchange.cpp)
target_link_libraries(sorvane_services PUBLIC sorvane_core Qt6::Network)
