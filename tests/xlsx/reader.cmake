# The reader alone: no automation layer; failures arrive as xlsx::ReadError.
find_package(EXPAT REQUIRED) # the well-formedness tests hold the reader against expat
ordergrid_add_test(xlsx_tests
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/reader_content_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_errors_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_package_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_chunks_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_cells_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_values_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_formats_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_wellformed_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/reader_formulas_test.cpp
        ${CMAKE_CURRENT_LIST_DIR}/support/zipwriter.cpp
    LIBS xlsxreader Qt6::Core ZLIB::ZLIB EXPAT::EXPAT PkgConfig::XLSXWRITER)
target_include_directories(xlsx_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support)
