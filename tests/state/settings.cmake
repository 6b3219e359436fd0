# The settings record, "yub.ini" and the command line.
yub_add_test(yub_settings_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    LIBS yub_settings)
