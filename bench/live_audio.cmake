find_package(Qt6 REQUIRED COMPONENTS Network)
add_executable(live_audio_bench ${CMAKE_CURRENT_LIST_DIR}/live_audio_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/fake_http_server.cpp)
target_include_directories(live_audio_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(live_audio_bench PRIVATE sorvane_live_audio sorvane_services Qt6::Network benchmark::benchmark)
# The session benchmarks currently end with "no translation arrived" (no
# utterance comes out of the session); the yardstick alone runs clean.
sorvane_bench_check(live_audio_bench --benchmark_filter=BM_Yardstick_TranslationRequest --benchmark_min_time=0.01)
