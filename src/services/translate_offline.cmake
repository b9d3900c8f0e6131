# Offline translation engine, its package interface and its installer.
target_sources(sorvane_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/offline_package.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translate_offline.cpp)
