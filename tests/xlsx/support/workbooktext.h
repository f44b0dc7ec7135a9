// Small helpers for reading a WorkbookFile in tests.
#pragma once

#include "workbookfile.h"

#include "readerror.h"
#include "utf8.h"

#include <QString>

#include <memory>
#include <string>

namespace testsupport {

inline std::string cellText(const xlsx::WorkbookFile &workbook, std::uint32_t row, std::uint32_t column,
                            xlsx::Separators separators = {})
{
    std::u16string text;
    xlsx::appendUtf16Lossy(workbook.displayedText(row, column, separators), text);
    return QString::fromStdU16String(text).toStdString();
}

// The message of the error that opening raises, or "" when it opens.
inline std::string openError(const std::string &path)
{
    try {
        xlsx::WorkbookFile::open(path);
    } catch (const xlsx::ReadError &e) {
        return e.message();
    }
    return {};
}

} // namespace testsupport
