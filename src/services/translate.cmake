# Translation front end with its cloud and chat-endpoint engines.
target_sources(sorvane_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/translate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translate_cloud.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translate_chat.cpp
  ${CMAKE_CURRENT_LIST_DIR}/translate_worker.h
  ${CMAKE_CURRENT_LIST_DIR}/translate_worker.cpp)
