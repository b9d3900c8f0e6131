# Loopback capture: the chunk queue, the capture thread and the audio host
# (PulseAudio or PipeWire's PulseAudio service on Linux), resampled with libsoxr.
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
target_sources(sorvane_live_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/chunk_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/audio_capture.cpp)
target_link_libraries(sorvane_live_audio PUBLIC sorvane_core Qt6::Core PRIVATE PkgConfig::SOXR)
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  pkg_check_modules(LIBPULSE REQUIRED IMPORTED_TARGET libpulse)
  target_sources(sorvane_live_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_host_pulse.cpp)
  target_link_libraries(sorvane_live_audio PRIVATE PkgConfig::LIBPULSE)
else()
  target_sources(sorvane_live_audio PRIVATE ${CMAKE_CURRENT_LIST_DIR}/audio_host_null.cpp)
endif()
