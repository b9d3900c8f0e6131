# The Profile window.
target_sources(sorvane_account PRIVATE ${CMAKE_CURRENT_LIST_DIR}/profile_window.cpp)
target_link_libraries(sorvane_account PUBLIC sorvane_ui)
