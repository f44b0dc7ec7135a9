# The application object, the form, the drop-down list and the error box.
ordergrid_add_test(components_tests
    SOURCES
        errorbox_test.cpp
        application_test.cpp
        combobox_items_test.cpp
        combobox_input_test.cpp
        accessibility_test.cpp
    LIBS components testsupport
    WIDGETS)
