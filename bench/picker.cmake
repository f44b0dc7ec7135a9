add_executable(bench_picker picker.cpp)
target_link_libraries(bench_picker PRIVATE app benchsupport xlsx locale testsupport PkgConfig::XLSXWRITER)

# The programs bench_picker launches to time a start-up from outside: the program
# itself and a minimal Qt table, each reporting its first idle moment.
add_library(idleprobe STATIC idleprobe.cpp idleprobe.h)
target_include_directories(idleprobe PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(idleprobe PUBLIC Qt6::Gui)
add_executable(bench_launch launch.cpp)
target_link_libraries(bench_launch PRIVATE app idleprobe)
add_executable(bench_minimaltable minimaltable.cpp)
target_link_libraries(bench_minimaltable PRIVATE idleprobe Qt6::Widgets)
add_dependencies(bench_picker bench_launch bench_minimaltable)
