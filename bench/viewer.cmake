# Viewer core: data-file loading speed and the posterior summary's kernel rate.
add_executable(viewer_bench ${CMAKE_CURRENT_SOURCE_DIR}/viewer_bench.cpp)
target_link_libraries(viewer_bench PRIVATE viewer_core)
