ordergrid_add_test(xlsxformula_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/formula_test.cpp
    LIBS xlsxformula)
