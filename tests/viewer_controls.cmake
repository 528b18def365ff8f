# The viewer window's display controls, driven headless through the real window.
tobir_test(test_gui_view_controls GUI LIBS tobir_view_lib)
