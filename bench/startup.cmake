add_executable(bench_startup ${CMAKE_CURRENT_LIST_DIR}/startup.cpp)
target_link_libraries(bench_startup PRIVATE benchsupport xlsx PkgConfig::XLSXWRITER Qt6::Core)
