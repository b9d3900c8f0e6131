# The login dialog.
target_sources(sorvane_account PRIVATE ${CMAKE_CURRENT_LIST_DIR}/login_gate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/address_fallback.cpp)
target_link_libraries(sorvane_account PUBLIC sorvane_ui)
