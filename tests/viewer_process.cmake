# The viewer program as a process: its start under a file-size limit, on a data file too large
# for memory, and on a named pipe. tobir_view_headless is the program with the services of the
# window tests (boxes to standard error), which ends once its message loop runs.
add_executable(tobir_view_headless viewer_headless.cpp)
target_link_libraries(tobir_view_headless PRIVATE tobir_view_lib platform)
tobir_test(test_view_process LIBS platform_base)
add_dependencies(test_view_process tobir_view_headless tobir_view)
