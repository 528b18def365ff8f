# Viewer window: Details and Summary pages, file commands and command-line starts, headless.
tobir_test(test_gui_view_details GUI LIBS tobir_view_lib)
tobir_test(test_gui_view_summary GUI LIBS tobir_view_lib)
tobir_test(test_gui_view_start GUI LIBS tobir_view_lib)
