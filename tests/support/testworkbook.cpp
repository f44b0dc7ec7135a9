/*
 * Builds an .xlsx file through libxlsxwriter during construction, so a constructed object already
 * has its finished file on disk; items() only prepares rows to pass in.
 */
#include "testworkbook.h"

#include <xlsxwriter.h>

#include <stdexcept>

TestWorkbook::TestWorkbook(const std::vector<TestRow> &rows, int firstRow)
{
    if (!m_directory.isValid())
        throw std::runtime_error("no temporary directory");
    const QByteArray file = path().toUtf8();
    lxw_workbook *book = workbook_new(file.constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const TestCell &cell = rows[r][c];
            lxw_format *format = nullptr;
            if (cell.numberFormat) {
                format = workbook_add_format(book);
                format_set_num_format(format, cell.numberFormat);
            }
            // The library counts rows from zero: firstRow 3 puts rows[0] at index 2. firstRow must
            // be at least 1, since the row type is unsigned.
            const auto row = lxw_row_t(firstRow - 1 + int(r));
            const auto column = lxw_col_t(c);
            // An empty cell matches neither branch and writes nothing, so its number format has no
            // effect.
            if (const auto *text = std::get_if<QString>(&cell.value))
                worksheet_write_string(sheet, row, column, text->toUtf8().constData(), format);
            else if (const auto *number = std::get_if<double>(&cell.value))
                worksheet_write_number(sheet, row, column, *number, format);
        }
    }
    // Closing is what writes the file and frees the book with its sheets and formats.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write the test workbook");
}

std::vector<TestRow> TestWorkbook::items(int count)
{
    std::vector<TestRow> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({{QStringLiteral("Item %1").arg(i)}, {1.25 * i}});
    return rows;
}
