add_executable(bench_numbers ${CMAKE_CURRENT_LIST_DIR}/numbers.cpp)
target_link_libraries(bench_numbers PRIVATE grid)
