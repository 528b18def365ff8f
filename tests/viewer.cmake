# Viewer core (Qt-free): loader, factor file, posterior summary, Summary numbers, report.
tobir_test(test_view_loader LIBS viewer_core)
tobir_test(test_view_posterior LIBS viewer_core)
tobir_test(test_view_factor LIBS viewer_core)
tobir_test(test_view_summary LIBS viewer_core)
tobir_test(test_view_report LIBS viewer_core)
