# Word pronunciation audio: recordings, their disk cache and the synthesis fallback.
target_sources(sorvane_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/voice_audio.h
  ${CMAKE_CURRENT_LIST_DIR}/voice_audio.cpp)
