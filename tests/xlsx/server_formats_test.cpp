// Whole workbooks written by libxlsxwriter, read back through the spreadsheet
// server as the program reads them (Cells(row, column).Text): prices, percents,
// dates and times in custom and built-in formats, booleans and formulas, and the
// user's decimal separator in the texts.
#include "automationobject.h"
#include "numericsymbols.h"
#include "spreadsheetserver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

// One cell as it is handed to libxlsxwriter.
struct Written {
    enum class Kind { Number, Moment, Boolean, Formula, FormulaWithoutResult, FormulaText, Text };
    Kind kind = Kind::Number;
    double number = 0;            // the value, the formula's cached result, or the boolean
    const char *code = nullptr;   // a custom format code
    int builtin = 0;              // a built-in format index when there is no code; 0 is General
    const char *source = nullptr; // formula or text
    lxw_datetime moment{};
    const char *result = nullptr; // a text formula's cached result
};

Written number(double value, const char *code = nullptr)
{
    return {Written::Kind::Number, value, code};
}

Written builtin(double value, int index)
{
    return {Written::Kind::Number, value, nullptr, index};
}

Written moment(lxw_datetime value, const char *code)
{
    return {Written::Kind::Moment, 0, code, 0, nullptr, value};
}

Written boolean(bool value)
{
    return {Written::Kind::Boolean, value ? 1.0 : 0.0};
}

Written formula(const char *source, double cached, const char *code = nullptr)
{
    return {Written::Kind::Formula, cached, code, 0, source};
}

Written text(const char *value, const char *code = nullptr)
{
    return {Written::Kind::Text, 0, code, 0, value};
}

Written formulaText(const char *source, const char *result, const char *code = nullptr)
{
    return {Written::Kind::FormulaText, 0, code, 0, source, {}, result};
}

struct Case {
    Written cell;
    const char *text; // UTF-8, as Text answers it
};

// Separators "." and ",". Each case has a row of its own in column A, so the
// sheet holds dozens of cell styles side by side.
const Case s_cases[] = {
    // Prices
    {number(12.5, "0.00"), "12.50"},
    {number(1234.5, "[$\xE2\x82\xAC-407] #,##0.00"), "\xE2\x82\xAC 1,234.50"}, // symbol from the bracket
    {number(1234.5, "$#,##0.00"), "$1,234.50"},
    {number(1234.5, "\"$\"#,##0.00"), "$1,234.50"}, // quotes stored as &quot; in styles.xml
    {number(1234.5, "#,##0.00 \"\xE2\x82\xAC\""), "1,234.50 \xE2\x82\xAC"},
    {number(1234567.891, "#,##0.00"), "1,234,567.89"},
    {number(1234.567, "#,##0.00_)"), "1,234.57 "}, // one blank for "_)"
    {number(-1234.567, "#,##0.00_);(#,##0.00)"), "(1,234.57)"},
    {number(0.125, "0.00%"), "12.50%"},
    {number(-1234.5, "#,##0.00;(#,##0.00)"), "(1,234.50)"}, // the negative section adds no minus
    {number(1234.5, "#,##0.00;(#,##0.00)"), "1,234.50"},
    {number(-5, "0.00;[Red]-0.00"), "-5.00"},
    {number(12.5, "[<1000]0.00;#,##0"), "12.50"}, // '<' stored as &lt;
    {number(1234.5, "[<1000]0.00;#,##0"), "1,235"},
    // Built-in formats: the sheet names only the index
    {builtin(2.5, 1), "3"}, // half away from zero
    {builtin(3.14159, 2), "3.14"},
    {builtin(1234567, 3), "1,234,567"},
    {builtin(1234.567, 4), "1,234.57"},
    {builtin(-1234.5, 7), "($1,234.50)"},
    {builtin(1234.5, 7), "$1,234.50 "}, // "_)" keeps room for the bracket
    {builtin(0, 43), " -   "},          // accounting zero: blanks for "_(", "??" and "_)"
    {builtin(0.5, 9), "50%"},
    {builtin(0.0525, 10), "5.25%"},
    {builtin(12345, 11), "1.23E+04"},
    {builtin(45356, 14), "3/5/2024"},
    {builtin(45356.546527777778, 22), "3/5/2024 13:07"},
    {builtin(62.5 / 86400, 47), "01:02.5"},  // minutes, seconds and tenths
    {builtin(12.5, 49), "12.5"}, // the text format shows a number in General
    // General
    {number(1234567.891), "1234567.891"},
    {number(0.1 + 0.2), "0.3"}, // computed; the file keeps 16 digits of it
    {number(123456789012), "1.23457E+11"}, // twelve digits do not fit: scientific
    {number(-0.5), "-0.5"},
    // Dates and times
    {moment({2024, 3, 5, 13, 7, 0}, "yyyy-mm-dd"), "2024-03-05"},
    {moment({2024, 3, 5, 13, 7, 0}, "d mmm yyyy"), "5 Mar 2024"},
    {moment({2024, 3, 5, 13, 7, 0}, "dddd, mmmm d, yyyy"), "Tuesday, March 5, 2024"},
    {moment({2024, 3, 5, 13, 7, 0}, "h:mm AM/PM"), "1:07 PM"},
    {moment({2024, 3, 5, 13, 7, 0}, "yyyy-mm-dd hh:mm:ss"), "2024-03-05 13:07:00"}, // rounded to the second
    {number(45356.999999, "yyyy-mm-dd hh:mm"), "2024-03-06 00:00"}, // rounding carries into the date
    {number(45356.5, "[$-F800]dddd, mmmm dd, yyyy"), "Tuesday, March 5, 2024"}, // the system long date, en-US
    {number(1.75, "[h]:mm"), "42:00"}, // elapsed hours run past a day
    {number(60, "yyyy-mm-dd"), "1900-02-29"}, // the 1900 system keeps its leap day
    {number(61, "yyyy-mm-dd"), "1900-03-01"},
    {number(-1, "yyyy-mm-dd"), "########"}, // no date before the 1900 system's first: filled with '#'
    {number(-0.25, "[h]:mm"), "########"},
    {number(2958466, "yyyy-mm-dd"), "########"}, // past 9999-12-31
    // Formulas: libxlsxwriter stores a given result, or 0 when given none, and asks
    // for every formula to be computed on load, which the server does
    {formula("=10*1.25", 12.5, "0.00"), "12.50"},
    {{Written::Kind::FormulaWithoutResult, 0, nullptr, 0, "=1+2"}, "3"},
    {formulaText("=\"\"", ""), ""},
    {formulaText("=\"abc\"", "abc", "0.00;(0.00);\"zero\";\"text: \"@"), "text: abc"}, // a text result takes the text section
    // Booleans and text
    {boolean(true), "TRUE"},
    {boolean(false), "FALSE"},
    {{Written::Kind::Boolean, 1, "0.00"}, "TRUE"}, // a number format does not touch a boolean
    {text("Apple & <Pear>", "0.00"), "Apple & <Pear>"}, // no text section: the text as it is
    {text("12.5"), "12.5"},
    {text("abc", "0.00;(0.00);\"zero\";\"text: \"@"), "text: abc"}, // the fourth section is for text
    {text("Box", "@\" each\""), "Box each"},                     // so is a lone section holding '@'
    {text("abc", "0;-0;0;\"n/a\""), "n/a"},                      // one without '@' shows only its literals
    {{Written::Kind::Text, 0, nullptr, 44, "abc"}, " abc "},      // built-in accounting: "_(@_)"
};

void PrintTo(const Written &cell, std::ostream *out)
{
    *out << (cell.code ? cell.code : cell.builtin ? "built-in " + std::to_string(cell.builtin) : "General");
}

void check(lxw_error error)
{
    if (error != LXW_NO_ERROR)
        throw std::runtime_error(std::string("libxlsxwriter: ") + lxw_strerror(error));
}

void writeCell(lxw_workbook *book, lxw_worksheet *sheet, lxw_row_t row, lxw_col_t column, const Written &cell)
{
    lxw_format *format = nullptr;
    if (cell.code || cell.builtin) {
        format = workbook_add_format(book);
        if (cell.code)
            format_set_num_format(format, cell.code);
        else
            format_set_num_format_index(format, std::uint8_t(cell.builtin));
    }
    switch (cell.kind) {
    case Written::Kind::Number:
        return check(worksheet_write_number(sheet, row, column, cell.number, format));
    case Written::Kind::Moment: {
        lxw_datetime moment = cell.moment;
        return check(worksheet_write_datetime(sheet, row, column, &moment, format));
    }
    case Written::Kind::Boolean:
        return check(worksheet_write_boolean(sheet, row, column, int(cell.number), format));
    case Written::Kind::Formula:
        return check(worksheet_write_formula_num(sheet, row, column, cell.source, format, cell.number));
    case Written::Kind::FormulaWithoutResult:
        return check(worksheet_write_formula(sheet, row, column, cell.source, format));
    case Written::Kind::FormulaText:
        return check(worksheet_write_formula_str(sheet, row, column, cell.source, format, cell.result));
    case Written::Kind::Text:
        return check(worksheet_write_string(sheet, row, column, cell.source, format));
    }
}

// How the file is laid out: the default keeps strings in the shared-strings part;
// constant memory writes them inline in the sheet and streams rows as written.
struct Layout {
    const char *name;
    bool constantMemory;
};

void PrintTo(const Layout &layout, std::ostream *out)
{
    *out << layout.name;
}

// A workbook in a temporary directory of its own, removed with it.
class Book {
public:
    Book(const Layout &layout, const Case *first, const Case *last)
    {
        if (!m_directory.isValid())
            throw std::runtime_error("no temporary directory");
        lxw_workbook_options options{};
        options.constant_memory = layout.constantMemory;
        const QByteArray file = path().toUtf8();
        lxw_workbook *book = workbook_new_opt(file.constData(), &options);
        if (!book)
            throw std::runtime_error("libxlsxwriter cannot create " + file.toStdString());
        lxw_doc_properties properties{};
        properties.title = const_cast<char *>("Prices");
        properties.author = const_cast<char *>("Order desk");
        workbook_set_properties(book, &properties);
        lxw_worksheet *sheet = workbook_add_worksheet(book, "Prices");
        for (const Case *at = first; at != last; ++at)
            writeCell(book, sheet, lxw_row_t(at - first), 0, at->cell);
        check(workbook_close(book));
    }

    QString path() const { return m_directory.filePath(QStringLiteral("prices.xlsx")); }

private:
    QTemporaryDir m_directory;
};

QString textOf(const AutomationObject &sheet, int row, int column)
{
    return sheet.get("Cells", {row, column}).call("Text").toText();
}

void useSymbols(const char *decimal, const char *thousands)
{
    setUserLocaleReader([=] { return std::optional<NumericSymbols>(NumericSymbols{decimal, thousands}); });
    readUserSettings();
}

class ServerFormats : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        useSymbols(".", ",");
        automation::initialize();
        registerSpreadsheetServer();
    }
    void TearDown() override
    {
        unregisterSpreadsheetServer();
        automation::uninitialize();
        setUserLocaleReader({});
        readUserSettings();
    }

    static AutomationObject firstSheet(const QString &path)
    {
        const AutomationObject excel = CreateOleObject("Excel.Application");
        return excel.call("Workbooks").call("Open", {path}).call("Sheets").get("Item", {1});
    }
};

TEST_P(ServerFormats, ShowEachCellAsWritten)
{
    const Book book(GetParam(), std::begin(s_cases), std::end(s_cases));
    const AutomationObject sheet = firstSheet(book.path());
    for (std::size_t i = 0; i < std::size(s_cases); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + ", " + testing::PrintToString(s_cases[i].cell));
        EXPECT_EQ(textOf(sheet, int(i) + 1, 1).toStdString(), s_cases[i].text);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ServerFormats,
                         testing::Values(Layout{"SharedStrings", false}, Layout{"ConstantMemory", true}),
                         [](const testing::TestParamInfo<Layout> &info) { return std::string(info.param.name); });

TEST_P(ServerFormats, UseTheUsersDecimalComma)
{
    const Case cases[] = {
        {number(1234.5, "#,##0.00"), "1.234,50"},
        {number(0.5), "0,5"},
        {number(1234.5, "[$\xE2\x82\xAC-407] #,##0.00"), "\xE2\x82\xAC 1.234,50"},
        {builtin(0.0525, 10), "5,25%"},
        {builtin(12345, 11), "1,23E+04"},
        {number(62.5 / 86400, "mm:ss.0"), "01:02,5"}, // tenths of a second take the comma too
        {moment({2024, 3, 5, 13, 7, 0}, "yyyy-mm-dd"), "2024-03-05"},
        {number(1234.5, "\"1.5\" 0.0"), "1.5 1234,5"}, // quoted text is left as it is
    };
    const Book book(GetParam(), std::begin(cases), std::end(cases));
    useSymbols(",", ".");
    const AutomationObject sheet = firstSheet(book.path());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + ", " + testing::PrintToString(cases[i].cell));
        EXPECT_EQ(textOf(sheet, int(i) + 1, 1).toStdString(), cases[i].text);
    }

    // A settings change reaches a workbook that is already open.
    useSymbols(".", ",");
    EXPECT_EQ(textOf(sheet, 1, 1), QStringLiteral("1,234.50"));
}

} // namespace
