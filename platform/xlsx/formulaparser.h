// The formula grammar as a workbook stores it (no leading "="): constants,
// references, operators with the spreadsheet's precedence and calls of the
// functions this program computes, parsed once into a flat tree. Anything the
// grammar holds but this program does not compute (another workbook, a defined
// name, a table reference, an array constant, an unknown function) is refused
// with its reason.
#pragma once

#include "formulavalue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

inline constexpr int FormulaMaxRows = 1048576;
inline constexpr int FormulaMaxColumns = 16384;
// A workbook holds formulas up to this many characters.
inline constexpr std::size_t FormulaMaxLength = 8192;
// Deeper trees are refused, so that computing one never runs out of stack.
inline constexpr int FormulaMaxDepth = 1000;

enum class FormulaFunction : std::uint8_t {
    Sum, Product, Min, Max, Average, Count, CountA,
    Round, RoundUp, RoundDown, Int, Trunc, Abs, Mod,
    If, IfError, And, Or, Not,
    Concatenate, Concat, Left, Right, Mid, Len, Upper, Lower, Trim, Value,
    VLookup, HLookup, Index, Match,
};

enum class FormulaOperator : std::uint8_t {
    Add, Subtract, Multiply, Divide, Power, Join,
    Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual,
};

// A reference as written: a cell (row1 == row2, column1 == column2), a range,
// whole columns (A:B) or whole rows (1:3). Rows are 1-based, columns 0-based,
// the same numbering as the reader's.
struct FormulaReference {
    int sheet = -1; // index into Formula::sheetNames; -1 is the formula's own sheet
    int row1 = 0, column1 = 0, row2 = 0, column2 = 0;
    bool row1Absolute = false, column1Absolute = false, row2Absolute = false, column2Absolute = false;
    bool wholeColumns = false; // A:B, rows 1..FormulaMaxRows
    bool wholeRows = false;    // 1:3, columns 0..FormulaMaxColumns-1
    bool isRange = false;      // written with a colon, A1:A1 included
    // Where the part after any sheet name stands in the text, for shifting the text.
    std::uint32_t spanBegin = 0, spanLength = 0;
};

struct FormulaNode {
    enum class Kind : std::uint8_t { Number, Text, Boolean, Error, Missing, Reference, Negate, Percent, Binary, Call };
    Kind kind = Kind::Number;
    FormulaOperator op = FormulaOperator::Add;
    FormulaFunction function = FormulaFunction::Sum;
    bool boolean = false;
    FormulaErrorValue error = FormulaErrorValue::Value;
    std::uint16_t depth = 1; // of the subtree, for the nesting limit
    double number = 0;
    // Text: index into Formula::texts. Negate, Percent: the operand's node.
    // Binary, Call: the operands' nodes are Formula::arguments[first, first + count).
    std::uint32_t first = 0, count = 0;
    FormulaReference reference;
};

// A parsed formula. Its references are as written at the cell it was parsed
// for; a shared formula's other cells compute it shifted (see shiftedFormulaText
// and FormulaPlace).
struct Formula {
    std::string text;
    std::vector<FormulaNode> nodes;
    std::vector<std::uint32_t> arguments;
    std::vector<std::string> texts;
    std::vector<std::string> sheetNames; // as written, quotes removed
    std::uint32_t root = 0;
};

// Parses a formula's text. Throws FormulaError (without a cell) naming the reason
// when the text does not parse, is longer than FormulaMaxLength, nests deeper
// than FormulaMaxDepth, or uses something this program does not compute.
Formula parseFormula(std::string_view text);
// The same into an existing formula, reusing its memory; on a throw the formula
// holds a partial parse and is only fit to be parsed into again.
void parseFormulaInto(std::string_view text, Formula &formula);

// The formula's text as seen from a cell rowOffset rows below and columnOffset
// columns right of the cell it was written for: relative parts move, $ parts
// stay; a reference moved off the sheet reads #REF!.
std::string shiftedFormulaText(const Formula &formula, int rowOffset, int columnOffset);

// A key that is the same for two formulas that differ only by where they stand,
// like ROUND(C2*1.19,2) in D2 and ROUND(C3*1.19,2) in D3: the text with every
// relative part written as an offset from the cell (row, column). Appended to out.
void appendRelativeFormulaKey(const Formula &formula, int row, int column, std::string &out);
// The same key read from the text alone, without parsing it, for finding a
// formula parsed before. It agrees with the parsed key wherever the text parses;
// the caller takes a key for a parsed formula only after checking that (see
// FormulaCells). False, with out partly written, for a text it does not read (an
// unclosed quote, a text over FormulaMaxLength).
bool scanRelativeFormulaKey(std::string_view text, int row, int column, std::string &out);

} // namespace xlsx
