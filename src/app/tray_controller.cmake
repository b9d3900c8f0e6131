target_sources(sorvane_app PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tray_controller.cpp)
