# The .xlsx reader: zip, XML scanners, shared strings, sheet cells, styles and the
# workbook file. It raises its own ReadError and knows nothing of automation.
add_library(xlsxreader STATIC
    ${CMAKE_CURRENT_LIST_DIR}/cellname.h
    ${CMAKE_CURRENT_LIST_DIR}/utf8.cpp ${CMAKE_CURRENT_LIST_DIR}/utf8.h
    ${CMAKE_CURRENT_LIST_DIR}/readerror.cpp ${CMAKE_CURRENT_LIST_DIR}/readerror.h
    ${CMAKE_CURRENT_LIST_DIR}/schemavalues.cpp ${CMAKE_CURRENT_LIST_DIR}/schemavalues.h
    ${CMAKE_CURRENT_LIST_DIR}/checksum.cpp ${CMAKE_CURRENT_LIST_DIR}/checksum.h
    ${CMAKE_CURRENT_LIST_DIR}/ziparchive.cpp ${CMAKE_CURRENT_LIST_DIR}/ziparchive.h
    ${CMAKE_CURRENT_LIST_DIR}/readahead.cpp ${CMAKE_CURRENT_LIST_DIR}/readahead.h
    ${CMAKE_CURRENT_LIST_DIR}/xmlscanner.cpp ${CMAKE_CURRENT_LIST_DIR}/xmlscanner.h
    ${CMAKE_CURRENT_LIST_DIR}/packageparts.cpp ${CMAKE_CURRENT_LIST_DIR}/packageparts.h
    ${CMAKE_CURRENT_LIST_DIR}/sharedstrings.cpp ${CMAKE_CURRENT_LIST_DIR}/sharedstrings.h
    ${CMAKE_CURRENT_LIST_DIR}/sheetcells.cpp ${CMAKE_CURRENT_LIST_DIR}/sheetcells.h
    ${CMAKE_CURRENT_LIST_DIR}/workbookfile.cpp ${CMAKE_CURRENT_LIST_DIR}/workbookfile.h
    ${CMAKE_CURRENT_LIST_DIR}/workbookformulas.cpp ${CMAKE_CURRENT_LIST_DIR}/workbookformulas.h
    ${CMAKE_CURRENT_LIST_DIR}/readingahead.cpp ${CMAKE_CURRENT_LIST_DIR}/readingahead.h)
target_include_directories(xlsxreader PUBLIC ${CMAKE_CURRENT_LIST_DIR})
find_package(EXPAT REQUIRED)
pkg_check_modules(LIBISAL REQUIRED IMPORTED_TARGET libisal)
target_link_libraries(xlsxreader PUBLIC xlsxformat memory PRIVATE xlsxformula PkgConfig::LIBISAL EXPAT::EXPAT Threads::Threads)

# The in-process spreadsheet server on top: the automation objects the program
# calls, turning the reader's errors into automation exceptions.
add_library(xlsx STATIC
    ${CMAKE_CURRENT_LIST_DIR}/spreadsheetserver.cpp ${CMAKE_CURRENT_LIST_DIR}/spreadsheetserver.h)
target_link_libraries(xlsx PUBLIC automation xlsxreader PRIVATE locale Qt6::Core)
