# Launch to "Ready" of the built program under Xvfb with trayer as the tray
# and a fake dashboard on 127.0.0.1.
pkg_check_modules(STARTUP_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 REQUIRED COMPONENTS Network)
add_executable(startup_bench
  ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_http_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp)
target_include_directories(startup_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(startup_bench PRIVATE sorvane_core Qt6::Network PkgConfig::STARTUP_BENCH_XCB benchmark::benchmark)
target_compile_definitions(startup_bench PRIVATE SORVANE2_PROGRAM="$<TARGET_FILE:sorvane2>")
add_dependencies(startup_bench sorvane2)
