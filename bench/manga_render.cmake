# Per-page rendering of archived manga pages: the typeset page (against
# OpenCV's inpainting alone) and the badge page with PNG encoding (against
# decoding and encoding alone). SORVANE2_BENCH_SAVE=DIR keeps one page of each.
add_executable(manga_render_bench ${CMAKE_CURRENT_LIST_DIR}/manga_render_bench.cpp)
find_package(OpenCV REQUIRED COMPONENTS core photo)
target_include_directories(manga_render_bench SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_include_directories(manga_render_bench PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(manga_render_bench PRIVATE sorvane_manga opencv_core opencv_photo benchmark::benchmark)
sorvane_bench_check(manga_render_bench --benchmark_filter=BM_TypesetPage)
