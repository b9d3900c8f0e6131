# AnkiConnect client, availability watcher and note export.
target_sources(sorvane_services PRIVATE ${CMAKE_CURRENT_LIST_DIR}/anki.h ${CMAKE_CURRENT_LIST_DIR}/anki.cpp)
