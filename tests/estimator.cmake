# Model, likelihood, random numbers and the run input files.
tobir_test(test_random LIBS estimator_core)
tobir_test(test_likelihood LIBS estimator_core)
tobir_test(test_input_files LIBS estimator_core)
