# The chain's inner loop on the examples and on a large synthetic data set.
add_executable(chain_bench ${CMAKE_CURRENT_SOURCE_DIR}/chain_bench.cpp ${CMAKE_CURRENT_SOURCE_DIR}/large_set.cpp)
target_link_libraries(chain_bench PRIVATE estimator_core)
target_compile_definitions(chain_bench PRIVATE TOBIR_EXAMPLES="${PROJECT_SOURCE_DIR}/examples")
