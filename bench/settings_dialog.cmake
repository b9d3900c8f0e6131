# The Settings dialog from construction until shown and painted, with the
# shell's services over a private PulseAudio server (tests/support), and with
# --silent-anki beside an AnkiConnect that never answers; --screenshot=FILE
# [light] saves its Translation tab after a failed install.
pkg_check_modules(SETTINGS_BENCH_LIBPULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
add_executable(settings_dialog_bench ${CMAKE_CURRENT_LIST_DIR}/settings_dialog_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/pulse_server.cpp)
target_include_directories(settings_dialog_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(settings_dialog_bench PRIVATE sorvane_app PkgConfig::SETTINGS_BENCH_LIBPULSE benchmark::benchmark)
if(SORVANE2_PULSEAUDIO_DIR)
  target_compile_definitions(settings_dialog_bench PRIVATE SORVANE2_PULSEAUDIO_DIR="${SORVANE2_PULSEAUDIO_DIR}")
endif()
sorvane_bench_check(settings_dialog_bench --benchmark_filter=BM_SettingsDialogShown)
