find_package(SQLite3 REQUIRED)
sorvane_add_test(breakdown_widget_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/breakdown_widget_test.cpp
  LIBS sorvane_lookup SQLite::SQLite3)
target_compile_definitions(breakdown_widget_tests PRIVATE
  DICTIONARY_SCHEMA="${CMAKE_SOURCE_DIR}/tools/data/dictionary-schema.sql")
sorvane_add_test(pitch_accent_label_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/pitch_accent_label_test.cpp LIBS sorvane_lookup)
sorvane_add_test(result_panel_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/result_panel_test.cpp LIBS sorvane_lookup)
