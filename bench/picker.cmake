add_executable(bench_picker picker.cpp)
target_link_libraries(bench_picker PRIVATE app benchsupport xlsx locale Qt6::Test PkgConfig::XLSXWRITER)
target_include_directories(bench_picker PRIVATE ${CMAKE_SOURCE_DIR}/tests/components)
