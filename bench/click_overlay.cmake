# A frozen capture overlay on a 1920x1080 Xvfb screen with openbox, from
# construction until it is on screen, beside a bare screen grab and a plain
# window of the same size.
pkg_check_modules(OVERLAY_BENCH_XCB REQUIRED IMPORTED_TARGET xcb xcb-xtest)
add_executable(click_overlay_bench ${CMAKE_CURRENT_LIST_DIR}/click_overlay_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp)
target_include_directories(click_overlay_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(click_overlay_bench PRIVATE sorvane_capture sorvane_ui PkgConfig::OVERLAY_BENCH_XCB benchmark::benchmark)
# The frozen overlay's scan, from grab to stored word targets, and its paint
# pass, on the same 1920x1080 Xvfb screen and the real engines.
add_executable(overlay_scan_bench ${CMAKE_CURRENT_LIST_DIR}/overlay_scan_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp)
target_include_directories(overlay_scan_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(overlay_scan_bench PRIVATE sorvane_capture sorvane_ui PkgConfig::OVERLAY_BENCH_XCB benchmark::benchmark)
sorvane_bench_check(click_overlay_bench --benchmark_filter=BM_FrozenOverlayToShown)
# The frozen overlay's own scan, then its paint pass with line captions. The
# grab-to-targets run can grab before the frame is on a busy screen.
sorvane_bench_check(overlay_scan_bench --benchmark_filter=BM_PaintPassFrozen)
