sorvane_add_test(manga_page_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/manga_render_test.cpp ${CMAKE_CURRENT_LIST_DIR}/page_text_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/manga_typeset_test.cpp
  LIBS sorvane_manga)
