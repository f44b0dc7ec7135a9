// The formula evaluator against an in-memory workbook: the grammar, each
// function with the spreadsheet's surprises, shared formulas, dependency order
// and every refusal with the reason the user reads.
#include "formulaerror.h"
#include "formulaevaluator.h"
#include "formulagraph.h"
#include "formulaparser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using xlsx::CellValue;
using xlsx::FormulaCells;
using xlsx::FormulaError;
using xlsx::FormulaErrorValue;
using xlsx::FormulaValue;
using xlsx::ValueKind;

namespace {

// Cells by sheet, row and column; texts live in the map's own strings.
class CellMap : public xlsx::FormulaCellSource {
public:
    explicit CellMap(std::vector<std::string> sheets)
        : m_sheets(std::move(sheets))
    {
    }

    // Whole numbers such as 1 convert to double and land here. A literal 0 would not compile,
    // because it converts equally well to a null const char pointer and makes the call ambiguous;
    // write 0.0 instead.
    void set(int sheet, const std::string &cell, double number) { put(sheet, cell, Stored{ValueKind::Number, number, {}}); }
    void set(int sheet, const std::string &cell, const char *text) { put(sheet, cell, Stored{ValueKind::Text, 0, text}); }
    void setBoolean(int sheet, const std::string &cell, bool value)
    {
        put(sheet, cell, Stored{ValueKind::Boolean, value ? 1.0 : 0.0, {}});
    }
    void setError(int sheet, const std::string &cell, FormulaErrorValue error)
    {
        // The error code travels in the number field and cellValue casts it back through int,
        // which is exact for values this small.
        put(sheet, cell, Stored{ValueKind::Error, double(error), {}});
    }

    // The returned index is the sheet number used throughout the tests, so the order of the names
    // given to the constructor matters. Case is ignored, which is what lets ITEMS!b1 find the
    // sheet Items; -1 means that no sheet has the name.
    int findSheet(std::string_view name) const override
    {
        for (std::size_t i = 0; i < m_sheets.size(); ++i) {
            if (xlsx::compareTextIgnoringCase(m_sheets[i], name) == 0)
                return int(i);
        }
        return -1;
    }
    CellValue cellValue(int sheet, int row, int column) const override
    {
        // Counted before the lookup, so reads of cells that hold nothing are included. The
        // whole-column test depends on this: a scan through blank rows would show up in the count.
        ++reads;
        const auto found = m_cells.find(std::tuple(sheet, row, column));
        // A cell that was never set gives a default CellValue, which the cases on A5 expect to act
        // as 0, as "" and as false.
        if (found == m_cells.end())
            return {};
        const Stored &stored = found->second;
        switch (stored.kind) {
        case ValueKind::Number:
            return CellValue::fromNumber(stored.number);
        case ValueKind::Text:
            return CellValue::fromText(stored.text);
        case ValueKind::Boolean:
            return CellValue::fromBoolean(stored.number != 0);
        case ValueKind::Error:
            return CellValue::fromError(FormulaErrorValue(int(stored.number)));
        default:
            return {};
        }
    }
    // Found by scanning the stored cells, so it follows whatever a test has set so far. For Sheet1
    // of the shared workbook the last row is 9, from A9 to C9; a sheet without cells keeps the
    // default extent.
    xlsx::CellExtent usedExtent(int sheet) const override
    {
        xlsx::CellExtent extent;
        for (const auto &[key, stored] : m_cells) {
            if (std::get<0>(key) == sheet) {
                extent.lastRow = std::max(extent.lastRow, std::get<1>(key));
                extent.lastColumn = std::max(extent.lastColumn, std::get<2>(key));
            }
        }
        return extent;
    }

    // Mutable because cellValue is const yet has to count. A test that relies on it must reset it
    // first, since the shared workbook is read by many other tests.
    mutable long reads = 0;

private:
    // One number field serves three kinds: the value of a number, 1 or 0 for a boolean, and the
    // code of an error. Only texts use the string.
    struct Stored {
        ValueKind kind;
        double number;
        std::string text;
    };
    // Turns a name like "AB12" into a key. The letters are read as base 26 digits from A = 1 to Z
    // = 26, so AB gives 1*26 + 2 = 28, stored as column 27. Columns therefore count from 0 while
    // rows keep their written number from 1: B3 is row 3, column 1. Only capital letters are
    // understood, and setting a cell again replaces what it held.
    void put(int sheet, const std::string &cell, Stored stored)
    {
        int column = 0;
        std::size_t i = 0;
        for (; i < cell.size() && cell[i] >= 'A' && cell[i] <= 'Z'; ++i)
            column = column * 26 + (cell[i] - 'A' + 1);
        m_cells[std::tuple(sheet, std::stoi(cell.substr(i)), column - 1)] = std::move(stored);
    }

    std::vector<std::string> m_sheets;
    std::map<std::tuple<int, int, int>, Stored> m_cells;
};

// A value as the tests spell it: numbers in their 15-digit text, texts in
// double quotes, booleans and error values as the spreadsheet shows them.
std::string shown(const FormulaValue &value)
{
    std::string out;
    switch (value.kind) {
    case ValueKind::Empty:
        return "(empty)";
    case ValueKind::Number:
        xlsx::appendNumberText(value.number, out);
        return out;
    case ValueKind::Text:
        // Quotes inside the text are not doubled, so the three characters a"b are expected as
        // "a"b" in the cases below. The outer quotes keep the text "3" apart from the number 3.
        return '"' + value.text + '"';
    case ValueKind::Boolean:
        return value.boolean ? "TRUE" : "FALSE";
    case ValueKind::Error:
        return std::string(xlsx::errorValueText(value.error));
    }
    // Reached only if the kind is none of the enumerators handled above.
    return out;
}

// Copies the cell's fields into a FormulaValue so that cells and results are spelled by the same
// code and can be compared with the same expected strings.
std::string shown(const CellValue &value)
{
    FormulaValue copy;
    copy.kind = value.kind;
    copy.number = value.number;
    copy.boolean = value.boolean;
    copy.error = value.error;
    copy.text = value.text;
    return shown(copy);
}

// The values are the positions of the names in the workbook's sheet list and are passed as sheet
// numbers. In tests with a smaller workbook, Sheet1 is still 0 and Items still 1.
enum Sheet { Sheet1, Items, PriceList };

// Sheet1                              Items            Price list
//   A      B      C   D        E     F   A       B        B
// 1 1      "1"    10  "ten"    Apple  50 Widget  3.5    2: 100
// 2 2      "a"    20  "twenty" banana 40 Gadget  7.25   3: 200
// 3 "text" #DIV/0! 30 "thirty" Cherry 30
// 4 4      2.675  40  "forty"         20
// 5        -2.5   50  "fifty"         10
// 6 TRUE
// 8 1 2 3 (A8:C8), 9 "one" "two" "three" (A9:C9)
CellMap &workbook()
{
    // Built once, on first use, by a lambda called on the spot, and then shared by the tests that
    // call workbook(). A test that needs other cells makes its own CellMap, because a change here
    // would reach the expected results of unrelated cases.
    static CellMap cells = [] {
        CellMap map({"Sheet1", "Items", "Price list"});
        map.set(Sheet1, "A1", 1);
        map.set(Sheet1, "A2", 2);
        map.set(Sheet1, "A3", "text");
        map.set(Sheet1, "A4", 4);
        map.setBoolean(Sheet1, "A6", true);
        map.set(Sheet1, "B1", "1");
        map.set(Sheet1, "B2", "a");
        map.setError(Sheet1, "B3", FormulaErrorValue::DivisionByZero);
        // The nearest double to 2.675 lies slightly below it, so rounding the binary value to two
        // places would give 2.67. The rounding cases use this cell to show that the value is
        // rounded by its decimal form.
        map.set(Sheet1, "B4", 2.675);
        map.set(Sheet1, "B5", -2.5);
        const char *names[] = {"ten", "twenty", "thirty", "forty", "fifty"};
        // Columns C and D form a lookup table with ascending keys, 10 "ten" to 50 "fifty". Column
        // F runs down from 50 to 10, because MATCH with type -1 expects descending order.
        for (int i = 0; i < 5; ++i) {
            map.set(Sheet1, "C" + std::to_string(i + 1), 10.0 * (i + 1));
            map.set(Sheet1, "D" + std::to_string(i + 1), names[i]);
            map.set(Sheet1, "F" + std::to_string(i + 1), 50.0 - 10.0 * i);
        }
        map.set(Sheet1, "E1", "Apple");
        map.set(Sheet1, "E2", "banana");
        map.set(Sheet1, "E3", "Cherry");
        map.set(Sheet1, "A8", 1);
        map.set(Sheet1, "B8", 2);
        map.set(Sheet1, "C8", 3);
        map.set(Sheet1, "A9", "one");
        map.set(Sheet1, "B9", "two");
        map.set(Sheet1, "C9", "three");
        map.set(Items, "A1", "Widget");
        map.set(Items, "B1", 3.5);
        map.set(Items, "A2", "Gadget");
        map.set(Items, "B2", 7.25);
        map.set(PriceList, "B2", 100);
        map.set(PriceList, "B3", 200);
        return map;
    }();
    return cells;
}

// Computes a formula in Sheet1!H10 (row 10, column 7).
std::string computed(const std::string &text, int row = 10, int column = 7)
{
    // The same three steps as in real use: parse the text, turn the sheet names in it into
    // numbers, then evaluate at a place. The default place, row 10 and column 7, lies outside the
    // filled cells, so a bare range like A1:A2 finds nothing in the formula's own row and gives
    // #VALUE!.
    const xlsx::Formula formula = xlsx::parseFormula(text);
    const std::vector<int> sheets = xlsx::resolveFormulaSheets(formula, workbook());
    return shown(xlsx::evaluateFormula(formula, xlsx::FormulaPlace{Sheet1, row, column, 0, 0}, sheets, workbook()));
}

struct Case {
    const char *formula;
    const char *expected;
};

// GoogleTest prints a parameter through this operator; without it, the report would show the raw
// bytes of the struct instead of the formula.
std::ostream &operator<<(std::ostream &out, const Case &c)
{
    return out << c.formula;
}

class Computes : public testing::TestWithParam<Case> {};

// One body for all the lists below: each instantiation adds its own prefix, such as Grammar or
// Rounding, to the reported name. Results are compared as text, so kind and value are checked
// together.
TEST_P(Computes, AsTheSpreadsheetDoes)
{
    EXPECT_EQ(computed(GetParam().formula), GetParam().expected) << GetParam().formula;
}

// Most cases tell two readings of the same text apart. 2^3^2 is 64 when read as (2^3)^2 but would
// be 512 from right to left, and 1+2&3 is "33" because the sum 3 is made before it is joined with
// 3. In SUM(A:A) the boolean in A6 and the texts in A3 and A9 are passed over, leaving 1 + 2 + 4 +
// 1 = 8.
INSTANTIATE_TEST_SUITE_P(
    Grammar, Computes,
    testing::Values(Case{"1+2*3", "7"}, Case{"(1+2)*3", "9"},
                    Case{"-2^2", "4"},          // the sign binds tighter than ^
                    Case{"2^3^2", "64"},        // ^ from left to right
                    Case{"2^-1", "0.5"}, Case{"50%", "0.5"}, Case{"-50%*2", "-1"},
                    Case{"1E3+1.5e-1", "1000.15"}, Case{".5*2", "1"}, Case{" 1 +  2 ", "3"},
                    Case{"\"a\"\"b\"", "\"a\"b\""},               // doubled quotes inside a text
                    Case{"1+2&3", "\"33\""},                      // & below + and -
                    Case{"1&2=\"12\"", "TRUE"},                   // comparison lowest
                    Case{"\"A\"=\"a\"", "TRUE"},                  // texts compare without case
                    Case{"\"b\">\"A\"", "TRUE"}, Case{"\"a\"<\"B\"", "TRUE"}, Case{"\"a\"<>\"A\"", "FALSE"},
                    Case{"1<\"0\"", "TRUE"}, // numbers before texts
                    Case{"\"z\"<FALSE", "TRUE"},                  // texts before booleans
                    Case{"1<>1", "FALSE"}, Case{"2>=2", "TRUE"}, Case{"2<=1", "FALSE"},
                    Case{"A5=0", "TRUE"}, Case{"A5=\"\"", "TRUE"}, // an empty cell is 0 and ""
                    Case{"true", "TRUE"}, Case{"#N/A", "#N/A"}, Case{"#div/0!", "#DIV/0!"},
                    Case{"$A$1+A$2+$A2", "5"}, Case{"sum(a1:a2)", "3"},
                    Case{"SUM(A:A)", "8"},                        // whole column: 1, 2, 4 and A8
                    Case{"SUM(1:1)", "61"},                       // whole row: 1, 10 and 50, texts skipped
                    Case{"SUM(A2:A1)", "3"},                      // corners in either order
                    Case{"Items!B1*2", "7"}, Case{"ITEMS!b1*2", "7"},
                    Case{"'Price list'!B2+'Price list'!B3", "300"},
                    Case{"SUM('Price list'!B2:B3)", "300"},
                    Case{"_xlfn.CONCAT(\"a\",1)", "\"a1\""},       // newer functions carry a prefix
                    Case{"A5", "0"},                              // a formula naming an empty cell shows 0
                    Case{"A1:A2", "#VALUE!"},                     // a range outside the formula's row
                    Case{"Items!#REF!", "#REF!"}));

// An empty text and an empty cell differ: ""+1 is #VALUE!, while A5+1 is 1. Numbers become text
// with at most 15 significant digits, so "x"&0.1+0.2 ends in 0.3 although the sum of the doubles
// is a little more. When one operand is an error and the other cannot be converted, the error wins
// on either side: 1/0+"a" and "a"+1/0 both give #DIV/0!.
INSTANTIATE_TEST_SUITE_P(
    Conversions, Computes,
    testing::Values(Case{"\"1\"+1", "2"}, Case{"\"a\"+1", "#VALUE!"}, Case{"B1+1", "2"}, Case{"B2+1", "#VALUE!"},
                    Case{"\"\"+1", "#VALUE!"}, Case{"TRUE+1", "2"}, Case{"A5+1", "1"},
                    Case{"\" 1,000.5 \"*2", "2001"}, Case{"\"50%\"*2", "1"}, Case{"\"$3\"*2", "6"},
                    Case{"\"1,00\"*1", "#VALUE!"},               // thousands separators in groups of three
                    Case{"-\"2\"", "-2"},
                    Case{"\"a\"&1.5", "\"a1.5\""}, Case{"\"x\"&1/3", "\"x0.333333333333333\""},
                    Case{"\"x\"&TRUE", "\"xTRUE\""}, Case{"\"x\"&A5", "\"x\""},
                    Case{"\"x\"&123456789012345", "\"x123456789012345\""},
                    Case{"\"x\"&1E15", "\"x1E+15\""}, Case{"\"x\"&0.000000001", "\"x0.000000001\""},
                    Case{"\"x\"&-1.5E-10", "\"x-1.5E-10\""},
                    Case{"\"x\"&0.1+0.2", "\"x0.3\""},
                    Case{"0.1+0.2=0.3", "TRUE"},                  // compared at 15 digits
                    Case{"1/0", "#DIV/0!"}, Case{"B3+1", "#DIV/0!"},
                    Case{"1/0+\"a\"", "#DIV/0!"}, Case{"\"a\"+1/0", "#DIV/0!"}, // errors before conversions
                    Case{"B3&\"x\"", "#DIV/0!"}, Case{"B3=1", "#DIV/0!"},
                    Case{"1E300*1E300", "#NUM!"}, Case{"0^0", "#NUM!"}, Case{"0^-1", "#DIV/0!"},
                    Case{"(-8)^(1/3)", "#NUM!"}));

// What counts depends on where a value stands. TRUE typed as an argument adds 1, so SUM(TRUE,1) is
// 2, while the TRUE in A6 adds nothing and SUM(A6,1) is 1. COUNT passes over errors and number
// texts, so B1:B5 counts only B4 and B5; COUNTA counts what is not empty, the error in B3
// included. AVERAGE(A3) has no number to divide by and gives #DIV/0!.
INSTANTIATE_TEST_SUITE_P(
    Aggregates, Computes,
    testing::Values(Case{"SUM(A1:A4)", "7"},                    // the text in the range is skipped
                    Case{"SUM(\"3\",1)", "4"},                   // a text typed as an argument is read
                    Case{"SUM(\"a\",1)", "#VALUE!"}, Case{"SUM(TRUE,1)", "2"},
                    Case{"SUM(A6,1)", "1"},                      // a boolean in a cell is skipped
                    Case{"SUM(A1:B4)", "#DIV/0!"},               // an error in the range propagates
                    Case{"SUM(1,,2)", "3"}, Case{"PRODUCT(A1:A4)", "8"}, Case{"PRODUCT(A3)", "0"},
                    Case{"MIN(A1:A4)", "1"}, Case{"MAX(A1:A4)", "4"},
                    Case{"MAX(E1:E3)", "0"},                     // nothing numeric: 0
                    Case{"MIN(-1,A1:A2)", "-1"}, Case{"MAX(B1:B2)", "0"}, // number texts in cells are skipped
                    Case{"AVERAGE(A1:A4)", "2.33333333333333"}, Case{"AVERAGE(A3)", "#DIV/0!"},
                    Case{"COUNT(A1:A6)", "3"}, Case{"COUNT(\"1\",\"a\",TRUE)", "2"}, Case{"COUNT(B1:B5)", "2"},
                    Case{"COUNTA(A1:A6)", "5"}, Case{"COUNTA(B1:B3)", "3"}));

// ROUND goes half away from zero on the decimal value: 1.75*1.19 is 2.0825 and gives 2.08, while
// 0.5*1.19 is 0.595 and gives 0.6. A fractional digit count is cut, so 0.9 means 0 and
// ROUND(2.5,0.9) is 3. INT goes down and TRUNC toward zero, which differs below zero: INT(-1.5) is
// -2, TRUNC(-1.9) is -1. MOD takes the sign of the divisor: MOD(3,-2) is 3 - (-2)*(-2) = -1. A
// result rounded to nothing shows as 0, without a sign.
INSTANTIATE_TEST_SUITE_P(
    Rounding, Computes,
    testing::Values(Case{"ROUND(2.675,2)", "2.68"},             // half away although the double is below it
                    Case{"ROUND(B4,2)", "2.68"}, Case{"ROUND(1.005,2)", "1.01"}, Case{"ROUND(-2.5,0)", "-3"},
                    Case{"ROUND(0.5,0)", "1"}, Case{"ROUND(1234.5,-2)", "1200"}, Case{"ROUND(5,-1)", "10"},
                    Case{"ROUND(4,-1)", "0"}, Case{"ROUND(2.5,)", "3"}, Case{"ROUND(2.5,0.9)", "3"},
                    Case{"ROUND(123.456,10)", "123.456"}, Case{"ROUND(\"2.5\",0)", "3"},
                    Case{"ROUND(\"x\",0)", "#VALUE!"}, Case{"ROUND(3.3*1.19,2)", "3.93"},
                    Case{"ROUND(-0.004,2)", "0"}, Case{"ROUND(-0.006,2)", "-0.01"},
                    Case{"ROUND(0.1+0.2,2)", "0.3"},             // the double above 0.3 rounds to 0.3 itself
                    // On a decimal half, whichever side of it the double lies:
                    Case{"ROUND(0.5*1.19,2)", "0.6"}, Case{"ROUND(1.75*1.19,2)", "2.08"},
                    Case{"ROUND(0.285,2)", "0.29"}, Case{"ROUND(-0.125,2)", "-0.13"},
                    Case{"ROUND(1234567.8945,3)", "1234567.895"}, Case{"ROUND(0.000000015,8)", "0.00000002"},
                    Case{"ROUND(0.0000000015,9)", "0.000000002"}, // below 1E-8 the general way
                    Case{"ROUND(4503599627370495.5,1)", "4.5035996273705E+15"}, // beyond whole doubles' step
                    Case{"ROUNDUP(1.001,2)", "1.01"}, Case{"ROUNDUP(-1.001,2)", "-1.01"},
                    Case{"ROUNDUP(0.1+0.2,1)", "0.3"},           // the 15-digit form has nothing beyond
                    Case{"ROUNDUP(0.001,1)", "0.1"}, Case{"ROUNDUP(99.1,-1)", "100"},
                    Case{"ROUNDDOWN(1.999,2)", "1.99"}, Case{"ROUNDDOWN(-1.999,0)", "-1"},
                    Case{"INT(-1.5)", "-2"}, Case{"INT(1.9)", "1"}, Case{"INT(-2)", "-2"},
                    Case{"TRUNC(-1.9)", "-1"}, Case{"TRUNC(1.2345,2)", "1.23"}, Case{"ABS(-3)", "3"},
                    Case{"MOD(-3,2)", "1"}, Case{"MOD(3,-2)", "-1"}, Case{"MOD(7.5,2)", "1.5"},
                    Case{"MOD(1,0)", "#DIV/0!"}));

// An omitted argument and one left empty differ: IF(1>2,"y") gives FALSE, while IF(TRUE,,1) gives
// 0. The error in a branch not taken must not surface, hence 5 from IF(FALSE,1/0,5). AND and OR
// skip texts in cells, so A1:A4 is judged by 1, 2 and 4 alone; with nothing left to judge, as in
// AND(A3), the result is #VALUE!.
INSTANTIATE_TEST_SUITE_P(
    Logic, Computes,
    testing::Values(Case{"IF(1>2,\"y\")", "FALSE"},              // an omitted else is FALSE
                    Case{"IF(1<2,\"y\",\"n\")", "\"y\""}, Case{"IF(A5,1,2)", "2"}, Case{"IF(\"x\",1,2)", "#VALUE!"},
                    Case{"IF(\"true\",1,2)", "1"}, Case{"IF(B3,1,2)", "#DIV/0!"}, Case{"IF(TRUE,,1)", "0"},
                    Case{"IF(FALSE,1/0,5)", "5"}, Case{"SUM(IF(TRUE,A1:A4,0))", "7"}, // IF passes a range on
                    Case{"IFERROR(1/0,\"none\")", "\"none\""}, Case{"IFERROR(5,\"none\")", "5"},
                    Case{"IFERROR(B3,0)", "0"}, Case{"AND(TRUE,1)", "TRUE"}, Case{"AND(TRUE,0)", "FALSE"},
                    Case{"AND(A1:A4)", "TRUE"}, Case{"AND(A3)", "#VALUE!"}, Case{"AND(\"x\")", "#VALUE!"},
                    Case{"OR(FALSE,0)", "FALSE"}, Case{"OR(0,A1)", "TRUE"}, Case{"OR(B1:B3)", "#DIV/0!"},
                    Case{"NOT(0)", "TRUE"}, Case{"NOT(B3)", "#DIV/0!"}));

// Lengths and positions count characters, not bytes: "Grüße" has 5 characters but takes 7 bytes in
// UTF-8, so a cut by bytes could split the ü. LEN(1/3) is 17 because the number is read as
// 0.333333333333333, two characters and fifteen digits. MID may start past the end, which gives an
// empty text, but not at 0. VALUE refuses TRUE although TRUE+1 is 2.
INSTANTIATE_TEST_SUITE_P(
    Texts, Computes,
    testing::Values(Case{"CONCATENATE(\"a\",1,TRUE)", "\"a1TRUE\""}, Case{"CONCAT(A1:A3)", "\"12text\""},
                    Case{"CONCATENATE(B3,\"x\")", "#DIV/0!"}, Case{"CONCAT(A1:B3)", "#DIV/0!"},
                    Case{"LEFT(\"abc\")", "\"a\""}, Case{"LEFT(\"abc\",2)", "\"ab\""},
                    Case{"LEFT(\"abc\",-1)", "#VALUE!"}, Case{"RIGHT(\"abc\",2)", "\"bc\""},
                    Case{"RIGHT(\"abc\",5)", "\"abc\""}, Case{"MID(\"abcdef\",2,3)", "\"bcd\""},
                    Case{"MID(\"abc\",0,1)", "#VALUE!"}, Case{"MID(\"abc\",5,1)", "\"\""},
                    Case{"LEFT(12.5,2)", "\"12\""},                // numbers are read as their text
                    Case{"LEN(\"Grüße\")", "5"}, Case{"LEFT(\"Grüße\",3)", "\"Grü\""},
                    Case{"RIGHT(\"Grüße\",2)", "\"ße\""}, Case{"LEN(1/3)", "17"}, Case{"LEN(A5)", "0"},
                    Case{"UPPER(\"grüße\")", "\"GRÜßE\""}, Case{"LOWER(\"ÄBC Ωмир\")", "\"äbc ωмир\""},
                    Case{"TRIM(\"  a   b  \")", "\"a b\""}, Case{"VALUE(\"1,234.5\")", "1234.5"},
                    Case{"VALUE(\"abc\")", "#VALUE!"}, Case{"VALUE(\"12%\")", "0.12"}, Case{"VALUE(A5)", "0"},
                    Case{"VALUE(TRUE)", "#VALUE!"}, Case{"\"Ä\"=\"ä\"", "TRUE"}));

// The key's kind matters: the text "30" does not find the number 30. An approximate search for 35
// in 10 to 50 stops at 30, and for 5 it finds no key at or below, hence #N/A. With type -1,
// MATCH(35,F1:F5) goes down through 50, 40, 30 and takes 40, position 2. A tilde makes the star
// literal, so "G~*" looks for G* itself and misses Gadget. A column past the table is #REF!,
// column 0 is #VALUE!.
INSTANTIATE_TEST_SUITE_P(
    Lookups, Computes,
    testing::Values(Case{"VLOOKUP(30,C1:D5,2,FALSE)", "\"thirty\""}, Case{"VLOOKUP(35,C1:D5,2,FALSE)", "#N/A"},
                    Case{"VLOOKUP(35,C1:D5,2,TRUE)", "\"thirty\""}, // the largest key not above
                    Case{"VLOOKUP(35,C1:D5,2)", "\"thirty\""},       // omitted: approximate
                    Case{"VLOOKUP(30,C1:D5,2,)", "\"thirty\""},      // left empty: exact
                    Case{"VLOOKUP(35,C1:D5,2,)", "#N/A"}, Case{"VLOOKUP(5,C1:D5,2)", "#N/A"},
                    Case{"VLOOKUP(99,C1:D5,2)", "\"fifty\""}, Case{"VLOOKUP(30,C1:D5,3,FALSE)", "#REF!"},
                    Case{"VLOOKUP(30,C1:D5,0,FALSE)", "#VALUE!"}, Case{"VLOOKUP(\"30\",C1:D5,2,FALSE)", "#N/A"},
                    Case{"VLOOKUP(\"WIDGET\",Items!A:B,2,FALSE)", "3.5"}, // without case, whole columns
                    Case{"VLOOKUP(\"Gad*\",Items!A1:B2,2,FALSE)", "7.25"}, // wildcards in an exact match
                    Case{"VLOOKUP(\"?idget\",Items!A1:B2,2,FALSE)", "3.5"},
                    Case{"VLOOKUP(\"G~*\",Items!A1:B2,2,FALSE)", "#N/A"},
                    Case{"VLOOKUP(B3,C1:D5,2,FALSE)", "#DIV/0!"}, Case{"VLOOKUP(\"b\",E1:E3,1)", "\"Apple\""},
                    Case{"HLOOKUP(2,A8:C9,2,FALSE)", "\"two\""}, Case{"HLOOKUP(2.5,A8:C9,2)", "\"two\""},
                    Case{"HLOOKUP(2,A8:C9,3,FALSE)", "#REF!"},
                    Case{"MATCH(30,C1:C5,0)", "3"}, Case{"MATCH(35,C1:C5)", "3"}, Case{"MATCH(35,C1:C5,1)", "3"},
                    Case{"MATCH(\"cherry\",E1:E3,0)", "3"}, Case{"MATCH(\"BANANA\",E1:E3,0)", "2"},
                    Case{"MATCH(1,C1:D5,0)", "#N/A"},
                    Case{"MATCH(35,F1:F5,-1)", "2"},              // descending: the smallest not below
                    Case{"MATCH(40,F1:F5,-1)", "2"}, Case{"MATCH(60,F1:F5,-1)", "#N/A"}, Case{"MATCH(2,A8:C8,0)", "2"},
                    Case{"INDEX(C1:D5,2,2)", "\"twenty\""}, Case{"INDEX(C1:C5,4)", "40"}, Case{"INDEX(A8:C8,3)", "3"},
                    Case{"INDEX(C1:D5,6,1)", "#REF!"}, Case{"INDEX(C1:D5,-1,1)", "#VALUE!"},
                    Case{"SUM(INDEX(C1:D5,0,1))", "150"},         // a zero row takes the whole column
                    Case{"INDEX(Items!A:B,MATCH(\"Gadget\",Items!A:A,0),2)", "7.25"}));

TEST(Computes, RoundsEveryThousandthAsItsDecimalText)
{
    // k/1000 has the 15-digit form k/1000 exactly, so ROUND(k/1000, 2) is the
    // decimal k rounded half away at its last digit: whether the number is far
    // from the half or on it, in either direction of the double.
    CellMap cells({"Sheet1"});
    // Parsed once, outside the loop: only the value in A1 changes from round to round, and
    // evaluation reads it anew.
    const xlsx::Formula formula = xlsx::parseFormula("ROUND(A1,2)");
    // Steps by 1 up to 3000 and by 7 after that. Since 7 and 10 share no factor, the last digit
    // still runs through all ten values, so decimal halves keep coming up.
    for (long k = -3000; k <= 300000; k += (k < 3000 ? 1 : 7)) {
        cells.set(Sheet1, "A1", double(k) / 1000);
        // Whole-number arithmetic, so the expected value does not depend on the floating-point
        // rounding under test. For k = -2675, (2675 + 5) / 10 is 268, and the sign put back gives
        // -2.68; for k = 4, 9 / 10 is 0.
        const long hundredths = (std::labs(k) + 5) / 10;
        const double expected = (k < 0 ? -1 : 1) * (double(hundredths) / 100);
        // The sheet list is empty because the formula names no sheet. The place is A2, just below
        // the cell that it reads.
        const FormulaValue value = xlsx::evaluateFormula(formula, xlsx::FormulaPlace{Sheet1, 2, 0, 0, 0}, {}, cells);
        // An exact comparison of doubles: the result must be the very double that dividing the
        // hundredths by 100 gives, not merely one close to it.
        ASSERT_EQ(value.number, hundredths == 0 ? 0 : expected) << k;
    }
}

TEST(Computes, ReadsAOneColumnRangeAtTheFormulasOwnRow)
{
    // In row 2 the range A1:A4 stands for A2, so the result is 2*2 = 4.
    EXPECT_EQ(computed("A1:A4*2", 2, 7), "4");
    EXPECT_EQ(computed("C8:D8+1", 12, 7), "#VALUE!"); // a row range not above or below the formula
    // A range of one row is read at the formula's column instead: column 1 is B, B8 holds 2, and 2
    // + 1 is 3. In the line above, column 7 is H, which lies outside C to D.
    EXPECT_EQ(computed("A8:C8+1", 12, 1), "3");
}

TEST(Computes, ReadsWholeColumnsOnlyUpToTheUsedRows)
{
    // Other tests have read the shared workbook before, in an order this test cannot know, so the
    // count starts again here.
    workbook().reads = 0;
    EXPECT_EQ(computed("SUM(C:C)"), "153");
    // The sheet is used down to row 9, so a few reads are enough. Going through the whole column
    // would take 1,048,576 of them, and the sum of 153 alone would not reveal it.
    EXPECT_LT(workbook().reads, 20);
}

// ---- refusals -------------------------------------------------------------

struct Refusal {
    // A std::string because some formulas are put together at run time, such as 300 opening
    // brackets or 8193 digits; the reasons are plain literals.
    std::string formula;
    const char *reason;
};

std::string repeated(const std::string &part, int times)
{
    // Starts with a complete operand, so that with "+1" as the part the result is a valid sum: two
    // times gives 1+1+1. Only its size can then be the cause of a refusal.
    std::string out = "1";
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

std::ostream &operator<<(std::ostream &out, const Refusal &r)
{
    // Cut to 40 characters because the longest formula here has 8193 and would flood the test
    // report.
    return out << r.formula.substr(0, 40);
}

class Refuses : public testing::TestWithParam<Refusal> {};

TEST_P(Refuses, WithItsReason)
{
    // Only FormulaError is caught; an exception of another type escapes and fails the test. The
    // error must also carry the complete formula text as it was passed in, since messages to the
    // user quote it.
    try {
        xlsx::parseFormula(GetParam().formula);
        FAIL() << "parsed: " << GetParam().formula;
    } catch (const FormulaError &error) {
        EXPECT_EQ(error.reason(), GetParam().reason);
        EXPECT_EQ(error.formula(), GetParam().formula);
    }
}

// Positions count from 1: in 1+*2 the star is character 3, and the rest of the text from there on
// is quoted. A1048577 and XFE1 lie one past the last row and column, so they are no cells and are
// refused as names. The limit on depth covers more than brackets: a flat sum of 1001 additions is
// refused with the same reason. The 8193 digits are one character over the limit.
INSTANTIATE_TEST_SUITE_P(
    Formulas, Refuses,
    testing::Values(
        Refusal{"XLOOKUP(A7,Items!A:A,Items!B:B)", "the function XLOOKUP is not one this program computes"},
        Refusal{"_xlfn.XLOOKUP(A7,A:A,B:B)", "the function XLOOKUP is not one this program computes"},
        Refusal{"_xlfn._xlws.SORT(A1:A3)", "the function _xlws.SORT is not one this program computes"},
        Refusal{"[1]Sheet1!A1", "it refers to another workbook"},
        Refusal{"'[Book.xlsx]Sheet1'!A1*2", "it refers to another workbook"},
        Refusal{"Rate*2", "it uses the name 'Rate', which this program does not look up"},
        Refusal{"XFE1+1", "it uses the name 'XFE1', which this program does not look up"}, // past the last column
        Refusal{"A1048577", "it uses the name 'A1048577', which this program does not look up"},
        Refusal{"SUM(Table1[Price])", "it uses a reference to a table"},
        Refusal{"SUM({1,2})", "it holds an array constant"},
        Refusal{"SUM(Sheet1:Sheet3!A1)", "it refers to a range of sheets"},
        Refusal{"ROUND(1)", "the function ROUND takes 2 arguments, not 1"},
        Refusal{"VLOOKUP(1,A:B)", "the function VLOOKUP takes 3 to 4 arguments, not 2"},
        Refusal{"SUM()", "the function SUM takes 1 or more arguments, not 0"},
        Refusal{"INDEX(A1:B2,1,1,1)", "the function INDEX takes 2 to 3 arguments, not 4"},
        Refusal{"1+", "it ends too early"}, Refusal{"(1", "it ends too early"},
        Refusal{"1+*2", "it does not parse: unexpected '*2' at character 3"},
        Refusal{"A1 B1", "it does not parse: unexpected 'B1' at character 4"}, // the intersection operator
        Refusal{"A1:B2:C3", "it does not parse: unexpected ':C3' at character 6"},
        Refusal{"SUM(1;2)", "it does not parse: unexpected ';2)' at character 6"},
        Refusal{"\"abc", "it does not parse: a text in quotes is not closed"},
        Refusal{"'Items!A1", "it does not parse: a sheet name in quotes is not closed"},
        Refusal{"", "it is empty"}, Refusal{"1e999", "the number 1e999 is out of range"},
        Refusal{std::string(300, '(') + "1" + std::string(300, ')'), "it nests more deeply than this program computes"},
        Refusal{repeated("+1", 1001), "it nests more deeply than this program computes"},
        Refusal{std::string(8193, '1'), "it is longer than 8192 characters"}));

TEST(Refuses, ArbitraryTextWithoutCrashing)
{
    // Pieces of the grammar strung together at random: each text either parses
    // and computes to some value, or is refused with a FormulaError.
    const char *pieces[] = {"1",     "2.5e3", "\"a\"",  "\"\"",   "A1",   "$B$2",  "C:C",  "1:1",  "Items!A1",
                            "'Price list'!B2:B3", "A1:B9", "(",     ")",     ",",    "+",     "-",    "*",    "/",
                            "^",     "&",     "=",      "<>",     "<=",   "%",     " ",    "SUM(", "ROUND(",
                            "VLOOKUP(", "INDEX(", "MATCH(", "IF(", "MID(", "CONCAT(", "TRUE", "#N/A", "#REF!",
                            "XFD1048576", "A0", "'", "!", ":", "$", "{", "[", "_xlfn.", "1E999", "\xC3\xA4"};
    // A fixed seed makes the run repeatable: mt19937 yields the same numbers on every platform, so
    // a failing text comes up again in the next run.
    std::mt19937 random(12345);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        const int count = 1 + int(random() % 12);
        for (int j = 0; j < count; ++j)
            text += pieces[random() % std::size(pieces)];
        // Parsing, resolving and evaluating share one try block because a text may pass the parser
        // and still be refused later. The expected outcomes are a value or a FormulaError; other
        // exceptions fail the test.
        try {
            const xlsx::Formula formula = xlsx::parseFormula(text);
            const std::vector<int> sheets = xlsx::resolveFormulaSheets(formula, workbook());
            const FormulaValue value = xlsx::evaluateFormula(formula, xlsx::FormulaPlace{Sheet1, 1, 0, 0, 0}, sheets,
                                                             workbook());
            // Even a formula that names an empty cell must not come out empty: it shows 0, as the
            // case A5 in the grammar list does.
            EXPECT_NE(value.kind, ValueKind::Empty) << text;
            ++parsed;
        } catch (const FormulaError &error) {
            EXPECT_FALSE(error.reason().empty()) << text;
        }
    }
    EXPECT_GT(parsed, 500); // the mix reaches the evaluator, not only the parser
}

TEST(RelativeKey, ReadFromTheTextAgreesWithTheParse)
{
    // Wherever a text parses, the key read from it without parsing must be the
    // parsed one; a disagreement would let two different formulas share a parse.
    const char *pieces[] = {"1",  "2.5e3", "\"a\"", "\"A1\"", "A1", "$B$2", "C:C", "$1:3", "Items!A1",
                            "'Price list'!B2:B3", "'It''s'!A1", "A1:B9", "XFD1048576", "XFE1", "A0", "AB12",
                            "(", ")", ",", "+", "-", "*",
                            "^", "&", "=", "%", " ", ":", "!", "$", "SUM(", "ROUND(", "IF(", "TRUE", "#N/A",
                            "#REF!", "#DIV/0!", "_xlfn.", "LOG10(", "\xC3\xA4", "A1.5", "1E5", "'"};
    // The pieces above include near misses for a reader that does not parse: "A1" in quotes, the
    // function name LOG10, which has the shape of a cell, the number 1E5, and XFE1, which is past
    // the last column. A fixed seed keeps the texts the same from run to run.
    std::mt19937 random(777);
    int parsed = 0;
    for (int i = 0; i < 30000; ++i) {
        std::string text;
        const int count = 1 + int(random() % 10);
        for (int j = 0; j < count; ++j)
            text += pieces[random() % std::size(pieces)];
        // Declared outside the try block so that the parsed formula is still there for the
        // comparison after it.
        xlsx::Formula formula;
        try {
            formula = xlsx::parseFormula(text);
        } catch (const FormulaError &) {
            std::string ignored;
            // For a text that does not parse there is no key to compare with, so both the result
            // and the return value are ignored. The call is made because the scan must also return
            // normally on such input.
            xlsx::scanRelativeFormulaKey(text, 5, 3, ignored); // only must not fail badly
            continue;
        }
        std::string fromParse, fromText;
        xlsx::appendRelativeFormulaKey(formula, 5, 3, fromParse);
        // Both keys are taken for the same cell, row 5 and column 3, since a relative key depends
        // on where the formula stands. The scan must succeed on whatever the parser accepts, and
        // only then does comparing the keys mean something.
        ASSERT_TRUE(xlsx::scanRelativeFormulaKey(text, 5, 3, fromText)) << text;
        ASSERT_EQ(fromText, fromParse) << text;
        ++parsed;
    }
    // Guards the test itself: if a change made nearly all texts fail to parse, the loop would pass
    // without comparing anything.
    EXPECT_GT(parsed, 1000);
}

struct Neighbours {
    const char *upper; // in row 1
    const char *lower; // in row 2
    const char *upperShown;
    const char *lowerShown;
};

class SharedParse : public testing::TestWithParam<Neighbours> {};

// Two cells in column H whose texts may or may not be one formula moved by a row.
TEST_P(SharedParse, OnlyForTheSameFormulaMoved)
{
    // A new FormulaCells for each case, so no parse or result is carried over from another pair.
    // Column 7 is H, which is empty in the shared workbook.
    FormulaCells formulas(workbook());
    formulas.addFormula(Sheet1, 1, 7, GetParam().upper);
    formulas.addFormula(Sheet1, 2, 7, GetParam().lower);
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 7)), GetParam().upperShown);
    EXPECT_EQ(shown(*formulas.find(Sheet1, 2, 7)), GetParam().lowerShown);
}

// The second pair is the trap in comparing plain texts: A1*2 stands in both rows, but seen from H2
// the cell A1 is one row up. Moving the parse of H1 down would read A2 and show 4 instead of 2. In
// the last pair the constant grows along with the row, yet it is a different formula, and a shared
// parse would show 21 instead of 22.
INSTANTIATE_TEST_SUITE_P(
    Texts, SharedParse,
    testing::Values(Neighbours{"A1*2", "A2*2", "2", "4"},
                    Neighbours{"A1*2", "A1*2", "2", "2"},                 // the same text reads the same cell
                    Neighbours{"$A$1*2", "$A$1*2", "2", "2"},
                    Neighbours{"A1&\"A1\"", "A2&\"A2\"", "\"1A1\"", "\"2A2\""}, // texts stay as written
                    Neighbours{"A1&\"A1\"", "A2&\"A1\"", "\"1A1\"", "\"2A1\""},
                    Neighbours{"Items!B1", "Items!B2", "3.5", "7.25"},
                    Neighbours{"SUM(8:8)", "SUM(9:9)", "6", "0"},          // whole rows move too,
                    Neighbours{"SUM(C:C)", "SUM(C:C)", "153", "153"},
                    Neighbours{"C1+1E1", "C2+1E1", "20", "30"},        // a number that looks like a row
                    Neighbours{"C1+1", "C2+2", "11", "22"}));

// ---- shared formulas ------------------------------------------------------

struct Shift {
    const char *formula;
    // Rows and columns to move by, down and to the right; negative values move up and to the left.
    int rows;
    int columns;
    const char *shifted;
};

class SharedFormula : public testing::TestWithParam<Shift> {};

TEST_P(SharedFormula, MovesRelativePartsOnly)
{
    const xlsx::Formula formula = xlsx::parseFormula(GetParam().formula);
    EXPECT_EQ(xlsx::shiftedFormulaText(formula, GetParam().rows, GetParam().columns), GetParam().shifted);
}

// In the second case the target is one row down and one column right: each part with a dollar sign
// stays and each part without one moves, so $A1 becomes $A2 and A$1 becomes B$1. A reference
// pushed past either edge of the sheet turns into #REF!, whether above row 1 or right of column
// XFD, and the rest of the formula is kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, SharedFormula,
    testing::Values(Shift{"ROUND(C2*1.19,2)", 3, 0, "ROUND(C5*1.19,2)"},
                    Shift{"$A$1+A1+$A1+A$1", 1, 1, "$A$1+B2+$A2+B$1"},
                    Shift{"SUM(A:$B)", 5, 2, "SUM(C:$B)"},            // whole columns move sideways only
                    Shift{"SUM(1:1)", 2, 5, "SUM(3:3)"},
                    Shift{"Items!B2*'Price list'!$B$2", 1, 0, "Items!B3*'Price list'!$B$2"},
                    Shift{"\"A1\"&A1", 1, 0, "\"A1\"&A2"},               // a text that looks like a cell stays
                    Shift{"A1-1", -1, 0, "#REF!-1"},                     // moved off the sheet
                    Shift{"XFD1+1", 0, 1, "#REF!+1"}, Shift{"A1:A1", 1, 0, "A2:A2"}));

TEST(SharedFormula, ComputesEachCellFromTheMasterText)
{
    CellMap cells({"Sheet1"});
    // Fills C2 to C5 with 3, 4.5, 6 and 7.5.
    for (int row = 2; row <= 5; ++row)
        cells.set(Sheet1, "C" + std::to_string(row), row * 1.5);
    FormulaCells formulas(cells);
    formulas.addSharedCell(Sheet1, 3, 3, 0); // written before its master: still found
    // The master in D2 gives the text for id 0; members of the group move it by their distance
    // from D2. D3 is one row down and reads C3.
    formulas.addSharedFormula(Sheet1, 2, 3, 0, "ROUND(C2*1.19,2)");
    formulas.addSharedCell(Sheet1, 4, 3, 0);
    // E5 is three rows down and one column right of D2, so C2 becomes D5.
    formulas.addSharedCell(Sheet1, 5, 4, 0); // one column further right reads D5, itself empty here
    formulas.addSharedFormula(Sheet1, 1, 1, 1, "A1*2");
    // The cell A1 is one column left of its master B1, so the reference would need a column before
    // A and becomes #REF!.
    formulas.addSharedCell(Sheet1, 1, 0, 1); // moves A1 left of column A
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Sheet1, 2, 3)), "3.57");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 3, 3)), "5.36"); // 4.5*1.19 = 5.355
    EXPECT_EQ(shown(*formulas.find(Sheet1, 4, 3)), "7.14");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 5, 4)), "0");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 0)), "#REF!");
    // The index follows the order in which cells were added, not their position on the sheet: 0 is
    // D3, 1 the master D2, 2 is D4 and 3 is E5. The text returned is the moved one, not the
    // master's.
    EXPECT_EQ(formulas.formulaText(0), "ROUND(C3*1.19,2)");
    EXPECT_EQ(formulas.formulaText(3), "ROUND(D5*1.19,2)");
}

TEST(SharedFormula, WithoutItsMasterIsRefused)
{
    CellMap cells({"Sheet1"});
    FormulaCells formulas(cells);
    // Adding the cell must not throw yet, because a master may still follow, as in the test above.
    // Only computeAll can tell that none came.
    formulas.addSharedCell(Sheet1, 4, 1, 7);
    EXPECT_THAT([&] { formulas.computeAll(); },
                testing::ThrowsMessage<FormulaError>(testing::StrEq(
                    "the cell B4 cannot be computed (it belongs to the shared formula 7, but no cell of the sheet "
                    "holds that formula's text); open the workbook in a spreadsheet application and save it there")));
}

// ---- dependency order -----------------------------------------------------

TEST(FormulaOrder, FormulasSeeTheValuesOfFormulasTheyRead)
{
    CellMap cells({"Sheet1", "Items"});
    cells.set(Items, "B1", 3.5);
    cells.set(Sheet1, "G2", 999); // a stored result that the formula in G2 replaces
    FormulaCells formulas(cells);
    // Readers are added before the formulas they read, so computing in the order of adding would
    // give wrong sums. The right order is C1 on Items (4.5), G1 (9), G2 (10), then H1 as 9 + 10 =
    // 19, with the text in G3 skipped.
    formulas.addFormula(Sheet1, 1, 7, "SUM(G1:G3)");      // H1 reads formulas in a range
    formulas.addFormula(Sheet1, 1, 6, "Items!C1*2");      // G1 reads a formula on another sheet
    formulas.addFormula(Sheet1, 2, 6, "G1+1");
    formulas.addFormula(Sheet1, 3, 6, "\"text\"");
    formulas.addFormula(Items, 1, 2, "B1+1");             // Items!C1
    formulas.addFormula(Sheet1, 1, 8, "SUM(G:G)*1");      // I1 reads a whole column of formulas
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Items, 1, 2)), "4.5");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 6)), "9");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 2, 6)), "10");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 7)), "19");
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 8)), "19");
    // Index 3 is the fourth formula added, the one in G3; value takes this index where find takes
    // a place.
    EXPECT_EQ(shown(formulas.value(3)), "\"text\"");
}

TEST(FormulaOrder, FollowsALongChainWithoutRecursion)
{
    // Each row adds one to the row below it, so the first cell computed needs
    // every other one first: 100,000 levels deep.
    constexpr int Rows = 100000;
    CellMap cells({"Sheet1"});
    FormulaCells formulas(cells);
    // B1 becomes "B2+1", B2 becomes "B3+1" and so on down to row 99,999. The last cell, added
    // below, is the constant 1 that ends the chain, so B1 counts the rows.
    for (int row = 1; row < Rows; ++row)
        formulas.addFormula(Sheet1, row, 1, "B" + std::to_string(row + 1) + "+1");
    formulas.addFormula(Sheet1, Rows, 1, "1");
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 1)), "100000");
}

TEST(FormulaOrder, ComputesAPriceListOfSeparateTexts)
{
    constexpr int Rows = 100000;
    CellMap cells({"Sheet1"});
    for (int row = 2; row <= Rows; ++row)
        cells.set(Sheet1, "C" + std::to_string(row), row + 0.005);
    FormulaCells formulas(cells);
    // The texts all differ, yet they are one formula moved down row by row. The expected values at
    // both ends show that each row still reads its own cell in column C.
    for (int row = 2; row <= Rows; ++row)
        formulas.addFormula(Sheet1, row, 3, "ROUND(C" + std::to_string(row) + "*1.19,2)");
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Sheet1, 2, 3)), "2.39");       // 2.005*1.19 = 2.38595
    EXPECT_EQ(shown(*formulas.find(Sheet1, Rows, 3)), "119000.01"); // 100000.005*1.19 = 119000.00595
    // The first formula stands in row 2 and has index 0, so the formula in row r has index r - 2.
    EXPECT_EQ(formulas.formulaText(Rows - 2), "ROUND(C" + std::to_string(Rows) + "*1.19,2)");
}

TEST(FormulaOrder, ARangeAcrossColumnsWaitsOnlyForTheFormulasInsideIt)
{
    // Column H holds formulas above row 3 only; the total in H1 is no cycle.
    CellMap cells({"Sheet1"});
    FormulaCells formulas(cells);
    // Column H lies inside A to Z, so a dependency search that looked at columns alone would make
    // H1 wait for H2 and for itself, and refuse it as a cycle. Only B3 lies in row 3, and it gives
    // 2.
    formulas.addFormula(Sheet1, 1, 7, "SUM(A3:Z3)");
    formulas.addFormula(Sheet1, 2, 7, "5");
    formulas.addFormula(Sheet1, 3, 1, "1+1");
    formulas.computeAll();
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 7)), "2");
}

// Items, computed on demand: B1 reads B2, B2 reads C2 (4); the rest is never
// read unless a test reads it.
void addItemsOnDemand(FormulaCells &formulas, CellMap &cells)
{
    cells.set(Items, "C2", 4);
    // Must come before the formulas are added: on an ordinary sheet addFormula throws at once for
    // a text like the XLOOKUP one, while here the refusal is held back until the cell is read.
    formulas.computeOnDemand(Items);
    formulas.addFormula(Items, 1, 1, "B2+1");
    formulas.addFormula(Items, 2, 1, "C2*2");
    formulas.addFormula(Items, 5, 2, "XLOOKUP(1,A:A,B:B)");
    formulas.addSharedCell(Items, 6, 2, 9);
    // Records a cell with a ready reason instead of trying to parse it; the reason appears in the
    // message once something reads the cell.
    formulas.addUncomputable(Items, 7, 2, "A1:A2*2", "it is an array formula");
    formulas.addFormula(Items, 8, 2, "'Price list'!B2+(1");
    formulas.addFormula(Items, 9, 2, "'Price list'!B2");
}

TEST(FormulaOrder, ComputesASheetOnDemandOnlyAsFarAsItIsRead)
{
    CellMap cells({"Sheet1", "Items", "Price list"});
    FormulaCells formulas(cells);
    std::vector<int> sheetsNeeded;
    // Called while computeAll is running, when a formula first needs a sheet. It fills in both the
    // cells and the formulas of Items at that moment, so the two objects have to accept additions
    // in the middle of the computation.
    formulas.setSheetNeeded([&](int sheet) {
        sheetsNeeded.push_back(sheet);
        if (sheet == Items)
            addItemsOnDemand(formulas, cells);
    });
    formulas.addFormula(Sheet1, 1, 0, "Items!B1*10");
    formulas.computeAll();
    // C2 is 4, so B2 is 8, B1 is 9 and the formula on Sheet1 gives 90. The broken cells C5 to C8
    // do not get in the way, because nothing on this path reads them.
    EXPECT_EQ(shown(*formulas.find(Sheet1, 1, 0)), "90");
    EXPECT_FALSE(formulas.find(Items, 5, 2)); // never computed
    EXPECT_EQ(sheetsNeeded, std::vector<int>{Items}); // Items!C9 would read 'Price list', but nothing reads it
}

TEST(FormulaOrder, RefusesACellOnDemandWhenItIsRead)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Items!C5", "the cell C5 holds the formula 'XLOOKUP(1,A:A,B:B)', which this program cannot compute (the "
                     "function XLOOKUP is not one this program computes); open the workbook in a spreadsheet "
                     "application and save it there"},
        {"SUM(Items!C6:C6)", "the cell C6 cannot be computed (it belongs to the shared formula 9, but no cell of the "
                             "sheet holds that formula's text); open the workbook in a spreadsheet application and "
                             "save it there"},
        {"Items!C7", "the cell C7 holds the formula 'A1:A2*2', which this program cannot compute (it is an array "
                     "formula); open the workbook in a spreadsheet application and save it there"},
        {"Items!C8", "the cell C8 holds the formula ''Price list'!B2+(1', which this program cannot compute (it ends "
                     "too early); open the workbook in a spreadsheet application and save it there"},
    };
    for (const auto &[formula, message] : cases) {
        // Built anew for each case, because computeAll ends with an exception here and the next
        // formula should not meet what it left behind.
        CellMap cells({"Sheet1", "Items", "Price list"});
        FormulaCells formulas(cells);
        addItemsOnDemand(formulas, cells);
        formulas.addFormula(Sheet1, 1, 0, formula);
        try {
            formulas.computeAll();
            // Does not end the test, unlike FAIL, so the remaining formulas are still tried.
            ADD_FAILURE() << formula;
        } catch (const FormulaError &error) {
            EXPECT_EQ(error.what(), std::string(message)) << formula;
            // The error names the cell that cannot be computed, on Items, and not the formula on
            // Sheet1 that asked for it.
            EXPECT_EQ(error.sheet(), Items) << formula;
        }
    }
}

struct Cycle {
    std::vector<std::tuple<int, int, const char *>> formulas; // row, column, text on Sheet1
    const char *message;
};

TEST(FormulaOrder, RefusesACycle)
{
    const Cycle cycles[] = {
        {{{1, 0, "B1+1"}, {1, 1, "C1+1"}, {1, 2, "A1+1"}},
         "the cell A1 holds the formula 'B1+1', which this program cannot compute (its value depends on itself, a "
         "circular reference); open the workbook in a spreadsheet application and save it there"},
        {{{5, 6, "SUM(G:G)"}}, // a total inside the column it sums
         "the cell G5 holds the formula 'SUM(G:G)', which this program cannot compute (its value depends on itself, "
         "a circular reference); open the workbook in a spreadsheet application and save it there"},
    };
    for (const Cycle &cycle : cycles) {
        CellMap cells({"Sheet1"});
        FormulaCells formulas(cells);
        for (const auto &[row, column, text] : cycle.formulas)
            formulas.addFormula(Sheet1, row, column, text);
        EXPECT_THAT([&] { formulas.computeAll(); },
                    testing::ThrowsMessage<FormulaError>(testing::StrEq(cycle.message)));
    }
}

TEST(FormulaOrder, NamesTheCellOfAFormulaItCannotCompute)
{
    CellMap cells({"Sheet1", "Items"});
    FormulaCells formulas(cells);
    // A formula the parser refuses is reported when it is added, with its cell in the message: row
    // 7, column 1 is B7. The same object is used again below, so the failed call must leave
    // nothing behind that would stop the computation first.
    EXPECT_THAT([&] { formulas.addFormula(Sheet1, 7, 1, "XLOOKUP(A7,Items!A:A,Items!B:B)"); },
                testing::ThrowsMessage<FormulaError>(testing::StrEq(
                    "the cell B7 holds the formula 'XLOOKUP(A7,Items!A:A,Items!B:B)', which this program cannot "
                    "compute (the function XLOOKUP is not one this program computes); open the workbook in a "
                    "spreadsheet application and save it there")));
    // This text parses, so adding it must succeed; the call stands outside the try block for that
    // reason. That the sheet does not exist comes out only in computeAll, when the names are
    // looked up.
    formulas.addFormula(Sheet1, 2, 0, "Prices!A1*2");
    try {
        formulas.computeAll();
        FAIL();
    } catch (const FormulaError &error) {
        EXPECT_EQ(error.reason(), "it refers to the sheet 'Prices', which the workbook does not have");
        // Sheet and column count from 0 and the row from 1, so 0, 2, 0 is the cell A2 on Sheet1.
        EXPECT_EQ(std::tuple(error.sheet(), error.row(), error.column()), std::tuple(0, 2, 0));
        EXPECT_EQ(error.formula(), "Prices!A1*2");
    }
}

} // namespace
