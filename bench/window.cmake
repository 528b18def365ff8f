# One whole run through the real estimation window, offscreen (see bench/tobir_run.cpp).
add_executable(tobir_run ${CMAKE_CURRENT_SOURCE_DIR}/tobir_run.cpp ${CMAKE_CURRENT_SOURCE_DIR}/large_set.cpp)
target_link_libraries(tobir_run PRIVATE tobir_main_lib)
# The charts' animated zoom and its undo, offscreen (see bench/chart_bench.cpp).
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(chart_bench ${CMAKE_CURRENT_SOURCE_DIR}/chart_bench.cpp)
target_link_libraries(chart_bench PRIVATE platform Qt6::Test)
