# Launch to "Ready" of the built program under Xvfb with trayer as the tray
# and a fake dashboard on 127.0.0.1.
sorvane_add_program_bench(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp)
sorvane_bench_check(startup_bench --benchmark_filter=BM_LaunchToReady)
