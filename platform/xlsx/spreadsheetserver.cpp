// The server's objects. Children hold their parent alive (a range holds its
// worksheet, a worksheet its workbook); a workbook owns the file's contents and
// frees them at Close, after which the objects still held fail cleanly.
#include "spreadsheetserver.h"

#include "automationobject.h"
#include "numericsymbols.h"
#include "readerror.h"
#include "readingahead.h"
#include "utf8.h"
#include "workbookfile.h"

#include <QString>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <utility>
#include <vector>

using automation::CallKind;
using automation::Dispatch;
using automation::DispatchException;
using automation::DispatchFailure;
using automation::DispatchPtr;
using automation::Variant;

namespace {

const std::u16string_view ProgramId = u"Excel.Application";

int memberIndex(std::u16string_view name, std::initializer_list<std::u16string_view> names)
{
    int index = 0;
    for (const auto candidate : names) {
        if (candidate.size() == name.size() && automation::sameMemberName(candidate, name))
            return index;
        ++index;
    }
    return Dispatch::UnknownMember;
}

void expectArguments(std::span<const Variant> arguments, std::size_t count)
{
    if (arguments.size() != count)
        throw DispatchFailure(automation::status::BadParamCount);
}

std::int32_t integerArgument(const Variant &argument)
{
    if (const auto *value = std::get_if<std::int32_t>(&argument))
        return *value;
    if (const auto *value = std::get_if<double>(&argument)) {
        if (*value >= -2147483648.0 && *value <= 2147483647.0 && std::int32_t(*value) == *value)
            return std::int32_t(*value);
    }
    throw DispatchFailure(automation::status::TypeMismatch);
}

xlsx::Separators currentSeparators()
{
    return {char16_t(decimalSeparator().unicode()), char16_t(thousandsSeparator().unicode())};
}

// A workbook being read ahead of its Open, at most one at a time; used from the
// program's thread only.
std::unique_ptr<xlsx::ReadingAhead> &readingAhead()
{
    static std::unique_ptr<xlsx::ReadingAhead> s_reading;
    return s_reading;
}

// The reader's errors reach the program as the server's exceptions, their text
// whole (a U+0000 it quotes included).
std::unique_ptr<xlsx::WorkbookFile> openFile(const std::string &path)
{
    try {
        if (std::unique_ptr<xlsx::ReadingAhead> reading = std::move(readingAhead()))
            if (auto file = reading->take(path))
                return file;
        return xlsx::WorkbookFile::open(path);
    } catch (const xlsx::ReadError &error) {
        std::u16string text;
        xlsx::appendUtf16Lossy(error.message(), text);
        throw DispatchException(std::move(text));
    }
}

class Workbooks;

class Workbook : public Dispatch {
public:
    Workbook(std::unique_ptr<xlsx::WorkbookFile> file, Workbooks *owner) : m_file(std::move(file)), m_owner(owner) {}

    const xlsx::WorkbookFile &file() const
    {
        if (!m_file)
            throw DispatchException(u"The workbook has been closed");
        return *m_file;
    }
    void forgetOwner() { m_owner = nullptr; }

    // The displayed text of a cell, made straight into the text handed out: the
    // program reads a whole column this way at start-up. The text is shared with
    // the program, not copied; when the program has let go of the last one, its
    // buffer serves again, so that reading names into a list allocates nothing,
    // and otherwise the new text is the one allocation a call makes. UTF-8 never
    // takes fewer bytes than UTF-16 takes units, so the text is made at the byte
    // count and cut to what it got.
    QString cellText(std::uint32_t row, std::uint32_t column) const
    {
        const std::string_view utf8 = file().displayedText(row, column, currentSeparators());
        const auto size = qsizetype(utf8.size());
        if (size == 0)
            return QString(0, Qt::Uninitialized);
        if (!m_lastText.isDetached() || m_lastText.capacity() < size)
            m_lastText = QString(size, Qt::Uninitialized);
        else if (m_lastText.size() != size)
            m_lastText.resize(size);
        char16_t *const begin = reinterpret_cast<char16_t *>(m_lastText.data());
        const qsizetype units = xlsx::writeUtf16Lossy(utf8, begin) - begin;
        if (units != size)
            m_lastText.truncate(units);
        return m_lastText;
    }

    enum Member { Activate, Sheets, Close };
    int memberId(std::u16string_view name) const override
    {
        return memberIndex(name, {u"Activate", u"Sheets", u"Close"});
    }
    Variant invoke(int member, CallKind kind, std::span<const Variant> arguments) override;

private:
    std::unique_ptr<xlsx::WorkbookFile> m_file;
    Workbooks *m_owner; // cleared when the collection goes first
    mutable QString m_lastText; // the text of the last cell read, for its buffer
};

class Workbooks : public Dispatch {
public:
    ~Workbooks() override
    {
        for (const auto &workbook : m_workbooks)
            static_cast<Workbook *>(workbook.get())->forgetOwner();
    }

    DispatchPtr item(std::int32_t index) const
    {
        if (index < 1 || std::size_t(index) > m_workbooks.size())
            throw DispatchFailure(automation::status::BadIndex);
        return m_workbooks[std::size_t(index - 1)];
    }
    void remove(const Workbook *workbook)
    {
        std::erase_if(m_workbooks, [&](const DispatchPtr &p) { return p.get() == workbook; });
    }

    enum Member { Open, Item, Count };
    int memberId(std::u16string_view name) const override { return memberIndex(name, {u"Open", u"Item", u"Count"}); }
    Variant invoke(int member, CallKind, std::span<const Variant> arguments) override
    {
        switch (member) {
        case Open: {
            expectArguments(arguments, 1);
            const auto *path = std::get_if<QString>(&arguments[0]);
            if (!path)
                throw DispatchFailure(automation::status::TypeMismatch);
            const std::string utf8 = path->toStdString();
            DispatchPtr workbook(new Workbook(openFile(utf8), this));
            m_workbooks.push_back(workbook);
            return workbook;
        }
        case Item:
            expectArguments(arguments, 1);
            return item(integerArgument(arguments[0]));
        case Count:
            expectArguments(arguments, 0);
            return std::int32_t(m_workbooks.size());
        }
        throw DispatchFailure(automation::status::MemberNotFound);
    }

private:
    std::vector<DispatchPtr> m_workbooks;
};

// One range of cells: a block of rows and columns of a worksheet, or the rows of
// such a block (what "Rows" returns, whose Count is its number of rows).
class Range : public Dispatch {
public:
    Range(DispatchPtr workbook, std::uint32_t row, std::uint32_t rows, std::uint32_t column, std::uint32_t columns,
          bool isRows)
        : m_workbook(std::move(workbook)), m_row(row), m_rows(rows), m_column(column), m_columns(columns),
          m_isRows(isRows)
    {
    }

    // Points a range nobody else holds at another single cell.
    void moveToCell(std::uint32_t row, std::uint32_t column)
    {
        m_row = row;
        m_column = column;
    }

    // Text first: it is asked for once per cell the program reads.
    enum Member { Text, Row, Rows, Count };
    int memberId(std::u16string_view name) const override
    {
        return memberIndex(name, {u"Text", u"Row", u"Rows", u"Count"});
    }
    Variant invoke(int member, CallKind, std::span<const Variant> arguments) override
    {
        expectArguments(arguments, 0);
        const auto &workbook = *static_cast<const Workbook *>(m_workbook.get());
        switch (member) {
        case Row:
            workbook.file();
            return std::int32_t(m_row);
        case Rows:
            workbook.file();
            return DispatchPtr(new Range(m_workbook, m_row, m_rows, m_column, m_columns, true));
        case Count:
            workbook.file();
            return std::int32_t(m_isRows ? m_rows : std::min<std::uint64_t>(std::uint64_t(m_rows) * m_columns, 0x7FFFFFFF));
        case Text:
            // A block shows the text of its first cell.
            return workbook.cellText(m_row, m_column);
        }
        throw DispatchFailure(automation::status::MemberNotFound);
    }

private:
    DispatchPtr m_workbook;
    std::uint32_t m_row;
    std::uint32_t m_rows;
    std::uint32_t m_column;
    std::uint32_t m_columns;
    bool m_isRows;
};

class Worksheet : public Dispatch {
public:
    explicit Worksheet(DispatchPtr workbook) : m_workbook(std::move(workbook)) {}

    enum Member { Cells, UsedRange };
    int memberId(std::u16string_view name) const override { return memberIndex(name, {u"Cells", u"UsedRange"}); }
    Variant invoke(int member, CallKind, std::span<const Variant> arguments) override
    {
        const auto &file = static_cast<const Workbook *>(m_workbook.get())->file();
        switch (member) {
        case UsedRange:
            expectArguments(arguments, 0);
            return DispatchPtr(new Range(m_workbook, file.firstRow(), file.rowCount(), file.firstColumn(),
                                         file.columnCount(), false));
        case Cells: {
            expectArguments(arguments, 2);
            const std::int32_t row = integerArgument(arguments[0]);
            const std::int32_t column = integerArgument(arguments[1]);
            if (row < 1 || row > std::int32_t(xlsx::MaxRows))
                throw DispatchException(u"The row " + QString::number(row).toStdU16String()
                                        + u" is outside the sheet (rows 1 to 1048576)");
            if (column < 1 || column > std::int32_t(xlsx::MaxColumns))
                throw DispatchException(u"The column " + QString::number(column).toStdU16String()
                                        + u" is outside the sheet (columns 1 to 16384)");
            // The program reads a column cell by cell and drops each range after
            // its Text: when nobody else holds the last one, it serves again.
            if (m_lastCell && m_lastCell->references() == 1) {
                static_cast<Range *>(m_lastCell.get())->moveToCell(std::uint32_t(row), std::uint32_t(column));
                return m_lastCell;
            }
            m_lastCell = DispatchPtr(new Range(m_workbook, std::uint32_t(row), 1, std::uint32_t(column), 1, false));
            return m_lastCell;
        }
        }
        throw DispatchFailure(automation::status::MemberNotFound);
    }

private:
    DispatchPtr m_workbook;
    DispatchPtr m_lastCell; // a one-cell range kept for reuse
};

class Sheets : public Dispatch {
public:
    explicit Sheets(DispatchPtr workbook) : m_workbook(std::move(workbook)) {}

    enum Member { Item, Count };
    int memberId(std::u16string_view name) const override { return memberIndex(name, {u"Item", u"Count"}); }
    Variant invoke(int member, CallKind, std::span<const Variant> arguments) override
    {
        static_cast<const Workbook *>(m_workbook.get())->file();
        switch (member) {
        case Item:
            // Only the first worksheet is read.
            expectArguments(arguments, 1);
            if (integerArgument(arguments[0]) != 1)
                throw DispatchFailure(automation::status::BadIndex);
            return DispatchPtr(new Worksheet(m_workbook));
        case Count:
            expectArguments(arguments, 0);
            return std::int32_t(1);
        }
        throw DispatchFailure(automation::status::MemberNotFound);
    }

private:
    DispatchPtr m_workbook;
};

Variant Workbook::invoke(int member, CallKind, std::span<const Variant> arguments)
{
    expectArguments(arguments, 0);
    file();
    switch (member) {
    case Activate:
        return {};
    case Sheets:
        return DispatchPtr(new class Sheets(DispatchPtr(this)));
    case Close: {
        // The collection may hold the last reference to this workbook.
        const DispatchPtr self(this);
        m_file.reset();
        if (m_owner)
            m_owner->remove(this);
        m_owner = nullptr;
        return {};
    }
    }
    throw DispatchFailure(automation::status::MemberNotFound);
}

class Application : public Dispatch {
public:
    Application() : m_workbooks(new Workbooks) {}

    enum Member { WorkbooksMember };
    int memberId(std::u16string_view name) const override { return memberIndex(name, {u"Workbooks"}); }
    Variant invoke(int member, CallKind, std::span<const Variant> arguments) override
    {
        if (member != WorkbooksMember)
            throw DispatchFailure(automation::status::MemberNotFound);
        if (arguments.empty())
            return m_workbooks;
        expectArguments(arguments, 1);
        return static_cast<const Workbooks *>(m_workbooks.get())->item(integerArgument(arguments[0]));
    }

private:
    DispatchPtr m_workbooks;
};

} // namespace

void registerSpreadsheetServer()
{
    automation::registerClass(ProgramId, [] { return DispatchPtr(new Application); });
}

void unregisterSpreadsheetServer()
{
    automation::unregisterClass(ProgramId);
    readingAhead().reset();
}

void adoptWorkbookAhead(std::unique_ptr<xlsx::ReadingAhead> reading)
{
    // The one before is waited for and dropped.
    readingAhead() = std::move(reading);
}
