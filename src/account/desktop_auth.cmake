# Dashboard account client, start-up decision, refresh worker and the browser
# login with its loopback callback listener.
target_sources(sorvane_account PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/desktop_auth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/login_listener.cpp)
target_link_libraries(sorvane_account PUBLIC sorvane_core sorvane_services Qt6::Network Qt6::Gui)
