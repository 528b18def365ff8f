# Tests of the platform layer.
tobir_test(test_platform_convert LIBS platform_base)
tobir_test(test_platform_controls GUI LIBS platform)
tobir_test(test_platform_rtf LIBS platform_base)
tobir_test(test_platform_reading LIBS platform_base)
tobir_test(test_platform_memory LIBS platform_base)
# The chart tests drive the mouse with Qt's test events.
find_package(Qt6 REQUIRED COMPONENTS Test)
tobir_test(test_platform_chart GUI LIBS platform Qt6::Test)
tobir_test(test_platform_shell GUI LIBS platform)
tobir_test(test_platform_files LIBS platform_base)
tobir_test(test_platform_notice GUI LIBS platform)
