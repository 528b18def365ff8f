# Fault tests: trace files that stop taking rows, stops and closes at random moments of a run,
# the viewer on a trace file that is still being written, and a whole road from a run to the report.
tobir_test(test_reliability_run GUI LIBS tobir_main_lib)
tobir_test(test_reliability_viewer GUI LIBS tobir_view_lib)
tobir_test(test_reliability_road GUI LIBS tobir_main_lib)
# From a GENEPOP file with a locus that no individual carries, through a run, to the viewer's
# locus and allele lists.
tobir_test(test_reliability_frequency_road GUI LIBS converter_core tobir_main_lib tobir_view_lib)
# The road ends in the real viewer program, started as a child process.
add_dependencies(test_reliability_road tobir_view)
# A run as a process, killed or under a file-size limit.
tobir_test(test_reliability_process)
add_dependencies(test_reliability_process tobir_run)
