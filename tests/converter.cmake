# GENEPOP conversion: the in-memory conversion and the tobir_convert program.
tobir_test(test_converter LIBS converter_core)
# The program tests run the real binary.
add_dependencies(test_converter tobir_convert)
# The converter's output read by the estimation program's reader.
tobir_test(test_converter_estimator LIBS converter_core estimator_core)
