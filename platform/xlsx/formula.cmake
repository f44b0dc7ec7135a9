# The formula evaluator: grammar, values, functions and dependency order. It
# depends only on the number renderer's decimal form, not on the reader.
add_library(xlsxformula STATIC
    ${CMAKE_CURRENT_LIST_DIR}/formulavalue.cpp ${CMAKE_CURRENT_LIST_DIR}/formulavalue.h
    ${CMAKE_CURRENT_LIST_DIR}/formulaerror.cpp ${CMAKE_CURRENT_LIST_DIR}/formulaerror.h
    ${CMAKE_CURRENT_LIST_DIR}/formulaparser.cpp ${CMAKE_CURRENT_LIST_DIR}/formulaparser.h
    ${CMAKE_CURRENT_LIST_DIR}/formulaevaluator.cpp ${CMAKE_CURRENT_LIST_DIR}/formulaevaluator.h
    ${CMAKE_CURRENT_LIST_DIR}/formulaevaluation.h
    ${CMAKE_CURRENT_LIST_DIR}/formulafunctions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/formulagraph.cpp ${CMAKE_CURRENT_LIST_DIR}/formulagraph.h)
target_include_directories(xlsxformula PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(xlsxformula PUBLIC xlsxformat memory)
