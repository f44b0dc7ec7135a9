// The names of a long price list reach the program one heap allocation each:
// the server makes the text once and hands it over shared. Counted by taking
// the place of malloc in this program, which also sees what Qt allocates.
#include "automationobject.h"
#include "numericsymbols.h"
#include "spreadsheetserver.h"
#include "workbooksource.h"
#include "zipwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ORDERGRID_COUNTS_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORDERGRID_COUNTS_MALLOC 0
#endif
#endif
#ifndef ORDERGRID_COUNTS_MALLOC
#define ORDERGRID_COUNTS_MALLOC 1
#endif

#if ORDERGRID_COUNTS_MALLOC
namespace {
long s_mallocs = 0;
}
extern "C" void *__libc_malloc(std::size_t size);
extern "C" void *malloc(std::size_t size)
{
    ++s_mallocs;
    return __libc_malloc(size);
}
#endif

namespace {

TEST(ServerAllocations, ReadsEachNameWithOneAllocation)
{
#if !ORDERGRID_COUNTS_MALLOC
    GTEST_SKIP() << "the sanitizers keep malloc to themselves";
#else
    setUserLocaleReader([] { return std::optional<NumericSymbols>(NumericSymbols{".", ","}); });
    readUserSettings();
    automation::initialize();
    registerSpreadsheetServer();
    constexpr int Rows = 2000;
    testsupport::PackageParts parts;
    parts.sheetData = "<sheetData>";
    for (int row = 1; row <= Rows; ++row) {
        // Twenty characters, as a typical product name.
        const std::string name = "Product " + std::to_string(100000 + row) + " green";
        parts.sharedStrings.push_back("<t>" + name + "</t>");
        parts.sheetData += "<row r=\"" + std::to_string(row) + "\"><c r=\"A" + std::to_string(row)
                           + "\" t=\"s\"><v>" + std::to_string(row - 1) + "</v></c></row>";
    }
    parts.sheetData += "</sheetData>";
    const QString path = QString::fromStdString(
        testsupport::writeFile("names.xlsx", testsupport::buildZip(testsupport::packageEntries(parts))));
    {
        const AutomationObject excel = workbook::startApplication();
        workbook::openWorkbook(excel, path);
        const AutomationObject sheet = workbook::firstSheet(excel);
        // The first call sets up what later ones use again.
        EXPECT_EQ(workbook::cellText(sheet, 1, 1), QStringLiteral("Product 100001 green"));
        std::vector<QString> names;
        names.reserve(Rows);
        const long before = s_mallocs;
        for (int row = 2; row <= Rows; ++row)
            names.push_back(workbook::cellText(sheet, row, 1));
        const long mallocs = s_mallocs - before;
        EXPECT_LE(mallocs, Rows - 1);
        EXPECT_EQ(names.back(), QStringLiteral("Product 102000 green"));
        EXPECT_EQ(names.back().size(), 20);
        workbook::closeFirstWorkbook(excel);
    }
    unregisterSpreadsheetServer();
    automation::uninitialize();
    setUserLocaleReader({});
#endif
}

} // namespace
