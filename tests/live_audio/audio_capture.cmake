sorvane_add_test(audio_capture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_capture_test.cpp
  LIBS sorvane_live_audio)

# Capture from a private PulseAudio server (tests/support/pulse_server.*),
# unpacked from Debian's package by tools/setup-deps.sh.
set(SORVANE2_PULSEAUDIO_DIR "/opt/sorvane2/pulseaudio" CACHE PATH "Unpacked PulseAudio server for the capture tests")
pkg_check_modules(TEST_LIBPULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
sorvane_add_test(pulse_capture_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pulse_capture_test.cpp ${CMAKE_SOURCE_DIR}/tests/support/pulse_server.cpp
  LIBS sorvane_live_audio PkgConfig::TEST_LIBPULSE)
target_compile_definitions(pulse_capture_tests PRIVATE SORVANE2_PULSEAUDIO_DIR="${SORVANE2_PULSEAUDIO_DIR}")
