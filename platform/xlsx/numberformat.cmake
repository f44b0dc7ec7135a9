# The number-format renderer: format code -> tokens -> sections -> formatter.
add_library(xlsxformat STATIC
    ${CMAKE_CURRENT_LIST_DIR}/decimalform.cpp ${CMAKE_CURRENT_LIST_DIR}/decimalform.h
    ${CMAKE_CURRENT_LIST_DIR}/formatcode.cpp ${CMAKE_CURRENT_LIST_DIR}/formatcode.h
    ${CMAKE_CURRENT_LIST_DIR}/datetimeformat.cpp ${CMAKE_CURRENT_LIST_DIR}/datetimeformat.h
    ${CMAKE_CURRENT_LIST_DIR}/generalformat.cpp
    ${CMAKE_CURRENT_LIST_DIR}/isodate.cpp ${CMAKE_CURRENT_LIST_DIR}/isodate.h
    ${CMAKE_CURRENT_LIST_DIR}/numberformat.cpp ${CMAKE_CURRENT_LIST_DIR}/numberformat.h)
target_include_directories(xlsxformat PUBLIC ${CMAKE_CURRENT_LIST_DIR})
