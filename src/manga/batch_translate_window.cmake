# The Batch Translate window: its job list, its page viewer with the typeset
# cache, and the services both ask of the desktop and the engines.
target_sources(sorvane_manga PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/batch_job_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_page_viewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_translate_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typeset_cache.cpp)
target_link_libraries(sorvane_manga PUBLIC sorvane_stores sorvane_ui sorvane_core Qt6::Widgets)
