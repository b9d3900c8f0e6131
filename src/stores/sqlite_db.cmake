pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
target_sources(sorvane_stores PRIVATE ${CMAKE_CURRENT_LIST_DIR}/sqlite_db.cpp)
target_link_libraries(sorvane_stores PUBLIC sorvane_core PRIVATE PkgConfig::SQLITE3)
