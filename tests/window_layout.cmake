# Both windows as the user sees them: layout at each start and size, texts shown whole, chart
# images, which charts zoom and scroll, the keyboard after "Always on top". The screen test runs
# them again under X.
find_package(Qt6 REQUIRED COMPONENTS Test)
tobir_test(test_gui_view_layout GUI LIBS tobir_view_lib Qt6::Test)
tobir_test(test_gui_fst_layout GUI LIBS tobir_main_lib Qt6::Test)
