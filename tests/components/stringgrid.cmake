ordergrid_add_test(stringgrid_tests
    SOURCES
        stringgrid_test.cpp
    LIBS components testsupport
    WIDGETS)
