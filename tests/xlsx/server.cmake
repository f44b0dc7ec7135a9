# The spreadsheet server as the program calls it: failures arrive as automation
# exceptions.
ordergrid_add_test(xlsx_server_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/server_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/server_formats_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/zipwriter.cpp
    LIBS xlsx locale ZLIB::ZLIB PkgConfig::XLSXWRITER)
target_include_directories(xlsx_server_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
# Heap allocations per name read the way the program reads them; in a program
# of its own, as it takes the place of malloc.
ordergrid_add_test(xlsx_allocation_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/server_allocations_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/zipwriter.cpp
    LIBS xlsx workbook locale ZLIB::ZLIB)
target_include_directories(xlsx_allocation_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
