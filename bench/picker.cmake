add_executable(bench_picker picker.cpp)
target_link_libraries(bench_picker PRIVATE app benchsupport xlsx locale testsupport PkgConfig::XLSXWRITER)
