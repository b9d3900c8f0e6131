# The table and mora rules need only Core; PitchAccentLabel is the one widget
# of the layer, so the layer links Widgets for it.
target_sources(sorvane_language PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/pitch_accent.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pitch_accent_label.cpp)
target_link_libraries(sorvane_language PUBLIC sorvane_core Qt6::Widgets)
