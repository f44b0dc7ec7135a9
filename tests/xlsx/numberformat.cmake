ordergrid_add_test(xlsxformat_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/numberformat_general_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/numberformat_format_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/numberformat_isodate_test.cpp
    LIBS xlsxformat)
