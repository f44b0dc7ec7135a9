// The cell table keeps most cells in eight bytes: numbers that fit exactly in the
// record, others in a side table, styles beyond its 15 bits in a wide form. These
// tests read back every kind of value across those borders, in order and out of
// order, and write computed results over them as the formula pass does.
#include "sheetcells.h"

#include "readerror.h"
#include "memorypart.h"
#include "ziparchive.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

namespace {

xlsx::SheetCells readSheet(const std::string &sheetData)
{
    testpart::MemoryPart input("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + sheetData
                    + "</worksheet>");
    return xlsx::SheetCells::read(input);
}

double parsed(const char *text)
{
    double value = 0;
    std::from_chars(text, text + std::strlen(text), value);
    return value;
}

std::uint64_t bitsOf(double value) { return std::bit_cast<std::uint64_t>(value); }

struct NumberCase {
    const char *text;
    const char *why;
};

const NumberCase Numbers[] = {
    {"12.99", "a price: a whole number of cents in the record"},
    {"0", "zero"},
    {"-0", "negative zero: no whole number gives it back"},
    {"268435455", "the largest whole number the record holds"},
    {"268435456", "one more: the side table"},
    {"-268435456", "the smallest whole number the record holds"},
    {"-268435457", "one less"},
    {"0.000001", "the finest step the record holds"},
    {"0.0000001", "finer: the side table"},
    {"268.435455", "the largest number at six places"},
    {"0.1", "a fraction stored as decimal text"},
    {"0.30000000000000004", "a sum of binary fractions, which no decimal scale gives back"},
    {"1e22", "a large number"},
    {"4.9e-324", "the smallest subnormal"},
    {"45658.5", "a date and time as a serial"},
    {"12345678", "eight digits, as many as the reader takes in one step"},
    {"123456789", "nine digits: the last one past that step"},
    {"12345678.9", "eight whole digits, then a place"},
    {"1234567.89", "seven whole digits, then two places in the next step"},
    {"0.12345678", "eight places: beyond the record's scales"},
    {"123456789012345678", "more digits than two steps take"},
};

// Every number comes back bit for bit, in a row read in order and in one whose
// cells come out of order (sorted once the part is read).
TEST(CellTable, KeepsEveryNumberExactly)
{
    for (const bool outOfOrder : {false, true}) {
        std::string xml = "<sheetData><row r=\"2\">";
        for (std::size_t i = 0; i < std::size(Numbers); ++i) {
            const std::size_t column = outOfOrder ? std::size(Numbers) - 1 - i : i;
            xml += "<c r=\"" + std::string(1, char('A' + column)) + "2\"><v>" + Numbers[column].text + "</v></c>";
        }
        const xlsx::SheetCells cells = readSheet(xml + "</row></sheetData>");
        ASSERT_EQ(cells.size(), std::size(Numbers));
        for (std::size_t i = 0; i < std::size(Numbers); ++i) {
            const auto cell = cells.find(2, std::uint32_t(i));
            ASSERT_TRUE(cell) << Numbers[i].why;
            EXPECT_EQ(cell->kind(), xlsx::Cell::Kind::Number) << Numbers[i].why;
            EXPECT_EQ(bitsOf(cell->number()), bitsOf(parsed(Numbers[i].text)))
                << Numbers[i].text << ": " << Numbers[i].why << (outOfOrder ? " (out of order)" : "");
        }
    }
}

struct StyleCase {
    std::uint32_t style;
    std::uint16_t kept;
    const char *why;
};

class CellStyles : public testing::TestWithParam<StyleCase> {};

// Each kind of value with the style: the record holds styles up to 32767, the
// wide form the rest; beyond 65535 the reader shows the cell as General.
TEST_P(CellStyles, AreKeptWithEveryKindOfValue)
{
    const std::string s = std::to_string(GetParam().style);
    const xlsx::SheetCells cells = readSheet(
        "<sheetData><row r=\"7\"><c r=\"A7\" s=\"" + s + "\"><v>0.1</v></c><c r=\"B7\" s=\"" + s
        + "\"><v>12.5</v></c><c r=\"C7\" s=\"" + s + "\" t=\"s\"><v>3</v></c><c r=\"D7\" s=\"" + s
        + "\" t=\"b\"><v>1</v></c><c r=\"E7\" s=\"" + s + "\"/><c r=\"F7\" s=\"" + s
        + "\" t=\"inlineStr\"><is><t>x</t></is></c><c r=\"G7\" s=\"" + s
        + "\" t=\"d\"><v>2024-01-02</v></c></row></sheetData>");
    // A blank cell without a style is no cell at all.
    const bool keepsBlank = GetParam().kept != 0;
    ASSERT_EQ(cells.size(), keepsBlank ? 7u : 6u);
    const xlsx::Cell::Kind kinds[] = {xlsx::Cell::Kind::Number,  xlsx::Cell::Kind::Number,
                                      xlsx::Cell::Kind::SharedString, xlsx::Cell::Kind::Boolean,
                                      xlsx::Cell::Kind::Blank,   xlsx::Cell::Kind::Text,
                                      xlsx::Cell::Kind::Date};
    for (std::uint32_t column = 0; column < 7; ++column) {
        const auto cell = cells.find(7, column);
        if (kinds[column] == xlsx::Cell::Kind::Blank && !keepsBlank) {
            EXPECT_FALSE(cell);
            continue;
        }
        ASSERT_TRUE(cell) << column;
        EXPECT_EQ(cell->row(), 7u);
        EXPECT_EQ(cell->column(), column);
        EXPECT_EQ(cell->style(), GetParam().kept) << GetParam().why;
        EXPECT_EQ(cell->kind(), kinds[column]) << column;
    }
    EXPECT_EQ(bitsOf(cells.find(7, 0)->number()), bitsOf(0.1));
    EXPECT_EQ(cells.find(7, 1)->number(), 12.5);
    EXPECT_EQ(cells.find(7, 2)->index(), 3u);
    EXPECT_EQ(cells.find(7, 3)->index(), 1u);
    EXPECT_EQ(cells.text(cells.find(7, 5)->index()), "x");
    EXPECT_EQ(cells.find(7, 6)->number(), 45292.0); // the ISO date as a day count
    // Asked for some kinds, the walk gives those alone, wide cells included.
    std::vector<std::uint32_t> columns;
    cells.forEach([&](const xlsx::Cell &cell) { columns.push_back(cell.column()); },
                  {xlsx::Cell::Kind::SharedString, xlsx::Cell::Kind::Date});
    EXPECT_EQ(columns, (std::vector<std::uint32_t>{2, 6}));
}

INSTANTIATE_TEST_SUITE_P(Borders, CellStyles, testing::Values(
    StyleCase{0, 0, "the default"},
    StyleCase{32767, 32767, "the largest the record holds"},
    StyleCase{32768, 32768, "the smallest in the wide form"},
    StyleCase{65535, 65535, "the largest a workbook may use"},
    StyleCase{65536, 0, "beyond: General"}));

// Results written over cells keep the style and land where find looks, whatever
// form the old and the new value take.
TEST(CellTable, TakesComputedResultsOverAnyValue)
{
    xlsx::SheetCells cells = readSheet(
        "<sheetData><row r=\"1\"><c r=\"A1\" s=\"2\"><v>1</v></c><c r=\"B1\" s=\"40000\"><v>0.1</v></c>"
        "<c r=\"C1\"><v>0.1</v></c></row><row r=\"3\"><c r=\"A3\" t=\"s\"><v>0</v></c></row></sheetData>");
    const struct {
        std::uint32_t row;
        std::uint32_t column;
        double value;
    } writes[] = {
        {1, 0, 0.30000000000000004}, // an inline number becomes a table number
        {1, 0, 2.5},                 // and back
        {1, 1, 1e300},               // a wide cell stays wide
        {1, 2, 7},                   // a table number becomes an inline one
        {1, 2, 1.0 / 3},             // and a table number again
        {3, 0, -1.0 / 7},            // a string becomes a number
    };
    for (const auto &write : writes) {
        const auto old = cells.find(write.row, write.column);
        ASSERT_TRUE(old);
        xlsx::Cell cell = xlsx::Cell::make(write.row, write.column, old->style(), xlsx::Cell::Kind::Number);
        cell.setNumber(write.value);
        cells.replace(cell);
        const auto now = cells.find(write.row, write.column);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->kind(), xlsx::Cell::Kind::Number);
        EXPECT_EQ(now->style(), old->style());
        EXPECT_EQ(bitsOf(now->number()), bitsOf(write.value)) << write.value;
    }
    // Nothing else moved, and a cell the sheet does not hold is not made.
    EXPECT_EQ(cells.find(1, 2)->number(), 1.0 / 3);
    xlsx::Cell absent = xlsx::Cell::make(2, 0, 0, xlsx::Cell::Kind::Number);
    absent.setNumber(1);
    cells.replace(absent);
    EXPECT_FALSE(cells.find(2, 0));
    EXPECT_EQ(cells.size(), 4u);
}

// Positions walk rows in order, rows without cells included; forEach gives the
// same cells.
// Rows of one width are counted rather than listed, up to the first that breaks
// the pattern; each layout finds every cell, by position and by row.
struct RowLayout {
    const char *why;
    std::vector<std::uint32_t> widths; // cells in each row from row 1; 0 for a row without any
};

class RowLayouts : public testing::TestWithParam<RowLayout> {};

TEST_P(RowLayouts, FindEveryCell)
{
    std::string sheetData = "<sheetData>";
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected; // row, column
    for (std::uint32_t row = 1; row <= GetParam().widths.size(); ++row) {
        const std::uint32_t width = GetParam().widths[row - 1];
        if (width == 0)
            continue;
        sheetData += "<row r=\"" + std::to_string(row) + "\">";
        for (std::uint32_t column = 0; column < width; ++column) {
            sheetData += "<c r=\"" + std::string(1, char('A' + column)) + std::to_string(row) + "\"><v>"
                         + std::to_string(row * 100 + column) + "</v></c>";
            expected.emplace_back(row, column);
        }
        sheetData += "</row>";
    }
    const xlsx::SheetCells cells = readSheet(sheetData + "</sheetData>");
    ASSERT_EQ(cells.size(), expected.size());
    std::vector<xlsx::Cell> visited;
    cells.forEach([&](const xlsx::Cell &cell) { visited.push_back(cell); });
    ASSERT_EQ(visited.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto [row, column] = expected[i];
        const auto found = cells.find(row, column);
        ASSERT_TRUE(found) << row << "," << column;
        for (const xlsx::Cell &cell : {*found, cells.at(i), visited[i]}) {
            EXPECT_EQ(cell.row(), row) << i;
            EXPECT_EQ(cell.column(), column) << i;
            EXPECT_EQ(cell.number(), double(row * 100 + column)) << i;
        }
    }
    for (std::uint32_t row = 1; row <= GetParam().widths.size() + 1; ++row) {
        const std::uint32_t width = row <= GetParam().widths.size() ? GetParam().widths[row - 1] : 0;
        EXPECT_FALSE(cells.find(row, width)) << row;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RowLayouts,
    testing::Values(RowLayout{"one row", {2}}, RowLayout{"every row alike", {2, 2, 2, 2, 2}},
                    RowLayout{"a narrower row in between", {2, 2, 1, 2, 2}},
                    RowLayout{"a wider first row", {3, 2, 2, 2}},
                    RowLayout{"a row without cells", {2, 2, 0, 2}},
                    RowLayout{"rows without cells after the first", {1, 0, 0, 1, 1}},
                    RowLayout{"one cell a row, then two", {1, 1, 1, 2, 2}}),
    [](const testing::TestParamInfo<RowLayout> &info) { return "Layout" + std::to_string(info.index); });

TEST(CellTable, FindsRowsAroundEmptyOnes)
{
    const xlsx::SheetCells cells = readSheet(
        "<sheetData><row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"D3\"><v>2</v></c></row><row r=\"6\"><c r=\"A6\">"
        "<v>3</v></c></row><row r=\"7\"><c r=\"XFD7\"><v>4</v></c></row></sheetData>");
    ASSERT_EQ(cells.size(), 4u);
    EXPECT_EQ(cells.firstRow(), 3u);
    EXPECT_EQ(cells.lastRow(), 7u);
    EXPECT_EQ(cells.firstColumn(), 0u);
    EXPECT_EQ(cells.lastColumn(), 16383u);
    const std::uint32_t expected[][3] = {{3, 1, 1}, {3, 3, 2}, {6, 0, 3}, {7, 16383, 4}};
    std::vector<xlsx::Cell> visited;
    cells.forEach([&](const xlsx::Cell &cell) { visited.push_back(cell); });
    ASSERT_EQ(visited.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        for (const xlsx::Cell &cell : {cells.at(i), visited[i]}) {
            EXPECT_EQ(cell.row(), expected[i][0]) << i;
            EXPECT_EQ(cell.column(), expected[i][1]) << i;
            EXPECT_EQ(cell.number(), double(expected[i][2])) << i;
        }
    }
    for (const std::uint32_t row : {1u, 2u, 4u, 5u, 8u, 1048576u})
        EXPECT_FALSE(cells.find(row, 0)) << row;
    EXPECT_FALSE(cells.find(3, 2));
    EXPECT_FALSE(cells.find(7, 16382));
}

} // namespace
