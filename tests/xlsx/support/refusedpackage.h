// The table test of packages the reader refuses: each case writes a file whose
// opening must fail with "Cannot read the workbook '<path>': <problem>". The
// test is defined once (reader_errors_test.cpp); each file instantiates its cases.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testsupport {

struct RefusalCase {
    const char *file; // the file's name, without ".xlsx"
    std::string (*bytes)();
    const char *problem;
};

class RefusedPackage : public testing::TestWithParam<RefusalCase> {};

// The case's name for the test's name: the file's name with '_' for what a test
// name cannot hold.
inline std::string refusalName(const testing::TestParamInfo<RefusalCase> &info)
{
    std::string name;
    for (const char *c = info.param.file; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

} // namespace testsupport
