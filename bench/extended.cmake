if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
    add_executable(bench_extended ${CMAKE_CURRENT_LIST_DIR}/extended.cpp
        ${PROJECT_SOURCE_DIR}/tests/extended/x87sweep.cpp)
    target_include_directories(bench_extended PRIVATE ${PROJECT_SOURCE_DIR}/tests/extended)
    target_link_libraries(bench_extended PRIVATE extended)
endif()
