# The run harness of bench/, run as a program.
tobir_test(test_bench_run)
add_dependencies(test_bench_run tobir_run)
