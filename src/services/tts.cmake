# Speech synthesis over the online voice service, and MP3 playback.
find_package(Qt6 REQUIRED COMPONENTS WebSockets Multimedia)
target_sources(sorvane_services PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/speech_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tts.h
  ${CMAKE_CURRENT_LIST_DIR}/tts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tts_player.cpp)
target_link_libraries(sorvane_services PRIVATE Qt6::Multimedia Qt6::WebSockets)
