# The estimation window and the run driver, driven headless through the real window.
tobir_test(test_gui_fst GUI LIBS tobir_main_lib)
tobir_test(test_run_driver GUI LIBS tobir_main_lib)
tobir_test(test_run_alleles GUI LIBS tobir_main_lib)
