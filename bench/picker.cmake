add_executable(bench_picker picker.cpp)
target_link_libraries(bench_picker PRIVATE app benchsupport xlsx locale testsupport PkgConfig::XLSXWRITER)

# The programs bench_picker launches to time a start-up from outside: the program
# itself and a minimal Qt table, each reporting its first idle moment.
add_library(idleprobe STATIC idleprobe.cpp idleprobe.h)
target_include_directories(idleprobe PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(idleprobe PUBLIC Qt6::Gui)
add_library(bench-idleprobe MODULE idleprobemodule.cpp)
target_link_libraries(bench-idleprobe PRIVATE idleprobe)
set_target_properties(bench-idleprobe PROPERTIES PREFIX "")
add_executable(bench_launch launch.cpp)
target_link_libraries(bench_launch PRIVATE launch)
add_dependencies(bench_launch bench-idleprobe ordergrid-window)
# bench_picker puts the launcher's modules beside the copy it launches.
target_compile_definitions(bench_picker PRIVATE
    ORDERGRID_WINDOW_MODULE="$<TARGET_FILE:ordergrid-window>"
    ORDERGRID_IDLE_PROBE="$<TARGET_FILE:bench-idleprobe>")
add_executable(bench_minimaltable minimaltable.cpp)
target_link_libraries(bench_minimaltable PRIVATE idleprobe Qt6::Widgets)
add_dependencies(bench_picker bench_launch bench_minimaltable)
