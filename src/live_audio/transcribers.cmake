# The listening loops of a live-audio session and the tuning they share.
target_sources(sorvane_live_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/live_audio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transcribers.cpp)
