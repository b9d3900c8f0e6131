# A live capture overlay on a 1920x1080 Xvfb screen with openbox and xcompmgr:
# a Free Click with the real Tesseract, and a dialogue-box watch tick, each
# beside its yardstick.
pkg_check_modules(OVERLAY_LIVE_BENCH_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
add_executable(click_overlay_live_bench ${CMAKE_CURRENT_LIST_DIR}/click_overlay_live_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp)
target_include_directories(click_overlay_live_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(click_overlay_live_bench PRIVATE sorvane_capture sorvane_ui PkgConfig::OVERLAY_LIVE_BENCH_XCB
  benchmark::benchmark)
sorvane_bench_check(click_overlay_live_bench --benchmark_filter=BM_DialogueTickUnchanged)
