# Copy to lookup popup in the built program under Xvfb with trayer.
pkg_check_modules(CLIPBOARD_BENCH_XCB REQUIRED IMPORTED_TARGET xcb)
find_package(Qt6 REQUIRED COMPONENTS Network)
add_executable(clipboard_bench
  ${CMAKE_CURRENT_LIST_DIR}/clipboard_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_http_server.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/x11_desk.cpp)
target_include_directories(clipboard_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(clipboard_bench PRIVATE sorvane_core Qt6::Network PkgConfig::CLIPBOARD_BENCH_XCB benchmark::benchmark)
target_compile_definitions(clipboard_bench PRIVATE SORVANE2_PROGRAM="$<TARGET_FILE:sorvane2>")
add_dependencies(clipboard_bench sorvane2)
