# Typeset pages (inpainting through OpenCV's photo module) and their worker.
find_package(OpenCV REQUIRED COMPONENTS core photo)
target_sources(sorvane_manga PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/manga_typeset.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typeset_worker.cpp)
target_include_directories(sorvane_manga SYSTEM PRIVATE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(sorvane_manga PRIVATE opencv_core opencv_photo)
