# Copy to lookup popup in the built program under Xvfb with trayer.
sorvane_add_program_bench(clipboard_bench ${CMAKE_CURRENT_LIST_DIR}/clipboard_bench.cpp)
sorvane_bench_check(clipboard_bench --benchmark_filter=BM_LaterCopiesToPopup)
