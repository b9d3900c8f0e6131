# Voice activity detection: the re-framer and the streaming detector, scored
# by WebRTC's voice detection (Debian's webrtc-audio-processing).
pkg_check_modules(WEBRTC_AUDIO_PROCESSING REQUIRED IMPORTED_TARGET webrtc-audio-processing)
target_sources(sorvane_live_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/vad.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vad_webrtc.cpp)
target_link_libraries(sorvane_live_audio PUBLIC sorvane_core PRIVATE PkgConfig::WEBRTC_AUDIO_PROCESSING)
