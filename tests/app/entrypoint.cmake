sorvane_add_test(entrypoint_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/entrypoint_test.cpp LIBS sorvane_app)

# The built program, run as a child process.
sorvane_add_test(program_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_test.cpp LIBS sorvane_app)
target_compile_definitions(program_tests PRIVATE SORVANE2_PROGRAM="$<TARGET_FILE:sorvane2>")
add_dependencies(program_tests sorvane2)
