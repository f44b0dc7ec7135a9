add_executable(bench_celltext ${CMAKE_CURRENT_LIST_DIR}/celltext.cpp)
target_link_libraries(bench_celltext PRIVATE xlsxformat)
