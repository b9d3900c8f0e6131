# The OCR capture overlay: its window, toolbar, grabs, click-through, word
# boxes, workers, window attachment and close, one file per concern, and
# the window picker.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_sources(sorvane_capture PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/click_overlay.h
  ${CMAKE_CURRENT_LIST_DIR}/click_overlay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_attach.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_captions.h
  ${CMAKE_CURRENT_LIST_DIR}/overlay_captions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_click_through.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_close.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_grab.h
  ${CMAKE_CURRENT_LIST_DIR}/overlay_grab.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_lookups.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_scans.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_services.h
  ${CMAKE_CURRENT_LIST_DIR}/overlay_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_toolbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_vn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/overlay_workers.h
  ${CMAKE_CURRENT_LIST_DIR}/overlay_workers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_crops.h
  ${CMAKE_CURRENT_LIST_DIR}/scan_crops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_picker_dialog.h
  ${CMAKE_CURRENT_LIST_DIR}/window_picker_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/word_targets.h
  ${CMAKE_CURRENT_LIST_DIR}/word_targets.cpp)
target_link_libraries(sorvane_capture PUBLIC
  sorvane_core sorvane_platform sorvane_ui sorvane_language sorvane_recognition sorvane_services Qt6::Widgets)
