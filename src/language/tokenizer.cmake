target_sources(sorvane_language PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/tokenizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mecab_analyzer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/romaji.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slot_table.h)
# Debian's libmecab-dev ships no pkg-config file.
find_path(MECAB_INCLUDE_DIR mecab.h REQUIRED)
find_library(MECAB_LIBRARY mecab REQUIRED)
target_include_directories(sorvane_language PRIVATE ${MECAB_INCLUDE_DIR})
target_link_libraries(sorvane_language PUBLIC sorvane_core PRIVATE ${MECAB_LIBRARY})
target_sources(sorvane_language PRIVATE ${CMAKE_CURRENT_LIST_DIR}/context_readings.cpp)
