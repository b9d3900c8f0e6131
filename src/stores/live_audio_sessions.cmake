target_sources(sorvane_stores PRIVATE ${CMAKE_CURRENT_LIST_DIR}/live_audio_sessions.cpp)
