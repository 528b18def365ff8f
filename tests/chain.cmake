# The chain: Metropolis updates, jumps, trace rows, pilot tuning and side files.
tobir_test(test_updates LIBS estimator_core)
tobir_test(test_jumps LIBS estimator_core)
tobir_test(test_trace_files LIBS estimator_core)
tobir_test(test_text_output LIBS estimator_core)
tobir_test(test_tuning LIBS estimator_core)
