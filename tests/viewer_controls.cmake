# The viewer window's display controls, driven headless through the real window.
tobir_test(test_gui_view_controls GUI LIBS tobir_view_lib)
# The real viewer on a virtual X screen (skipped without Xvfb): its Summary charts are drawn
# whole, with their axes, and answer the X server's pointer; the window layout tests run again
# on that screen.
tobir_test(test_gui_view_controls_screen LIBS platform_base)
add_dependencies(test_gui_view_controls_screen tobir_view test_gui_view_layout test_gui_fst_layout)
