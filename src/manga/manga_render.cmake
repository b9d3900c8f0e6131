# Page drawing shared by every batch view: reading order, numbered badges,
# the full-size page, captions and transcripts.
target_sources(sorvane_manga PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/manga_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_text.cpp)
target_link_libraries(sorvane_manga PUBLIC sorvane_stores sorvane_ui sorvane_core Qt6::Gui)
