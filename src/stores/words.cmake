# The saved-words store; a word may carry a screenshot (QPixmap, Qt Gui).
target_sources(sorvane_stores PRIVATE ${CMAKE_CURRENT_LIST_DIR}/words.cpp)
target_link_libraries(sorvane_stores PUBLIC Qt6::Gui)
