// The program's calls to the spreadsheet server, name by name: each use makes
// exactly its member calls, in order, with the call kind and arguments it must.
#include "automationobject.h"
#include "workbooksource.h"

#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using automation::CallKind;
using automation::Dispatch;
using automation::DispatchPtr;
using automation::Variant;
using testing::ElementsAre;

namespace {

// An argument that is neither a 32-bit integer nor a text shows as "?", so an expected entry such
// as "item get(1)" also pins the type in which the index is passed.
QString describe(const Variant &value)
{
    if (const auto *i = std::get_if<std::int32_t>(&value))
        return QString::number(*i);
    if (const auto *t = std::get_if<QString>(&value))
        return *t;
    return QStringLiteral("?");
}

// Answers every member with another recorder (or a number or text where the
// program takes one), writing "Name kind(args)" into a shared log.
class Recorder : public Dispatch {
public:
    explicit Recorder(QStringList *log) : m_log(log) {}
    // The id is the position of the name just appended, which lets invoke turn it back into that
    // name. Names are not merged: asking for "Row" twice gives two ids that both read "Row".
    int memberId(std::u16string_view name) const override
    {
        m_names.emplace_back(name);
        return int(m_names.size() - 1);
    }
    Variant invoke(int member, CallKind kind, std::span<const Variant> arguments) override
    {
        const QString name = QString::fromStdU16String(m_names[std::size_t(member)]);
        QStringList values;
        for (const auto &argument : arguments)
            values << describe(argument);
        // Indexed by the numeric value of CallKind, so the labels must stay in the order of its
        // enumerators.
        const char *kinds[] = {"call", "get", "call-or-get"};
        *m_log << QStringLiteral("%1 %2(%3)").arg(name, QLatin1String(kinds[int(kind)]), values.join(QLatin1Char(',')));
        if (name == QLatin1String("Row"))
            return std::int32_t(3);
        if (name == QLatin1String("Count"))
            return std::int32_t(8);
        if (name == QLatin1String("Text"))
            return QStringLiteral("Tea");
        // The new recorder writes to the same log, so a chain like WorkBooks, item, Activate reads
        // as one ordered list.
        return DispatchPtr(new Recorder(m_log));
    }

private:
    QStringList *m_log;
    mutable std::vector<std::u16string> m_names;
};

class WorkbookCalls : public testing::Test {
protected:
    // Declared before application: members are destroyed in reverse order, so the log outlives the
    // recorder that points to it.
    QStringList log;
    AutomationObject application{Variant(DispatchPtr(new Recorder(&log)))};
};

TEST_F(WorkbookCalls, OpenActivateAndSheet)
{
    workbook::openWorkbook(application, QStringLiteral("/opt/og/test.xlsx"));
    EXPECT_THAT(log, ElementsAre("WorkBooks call-or-get()", "Open call(/opt/og/test.xlsx)"));
    log.clear();
    workbook::activateFirstWorkbook(application);
    EXPECT_THAT(log, ElementsAre("WorkBooks call-or-get()", "item get(1)", "Activate call()"));
    log.clear();
    workbook::firstSheet(application);
    EXPECT_THAT(log, ElementsAre("WorkBooks call-or-get()", "item get(1)", "Sheets call-or-get()", "item get(1)"));
}

TEST_F(WorkbookCalls, LastUsedRowCountsRowsAboveTheUsedRange)
{
    // A used range starting at row 3 with 8 rows covers rows 3 to 10, so the answer is 10 and not
    // 8.
    EXPECT_EQ(workbook::lastUsedRow(application), 3 + 8 - 1);
    EXPECT_THAT(log, ElementsAre("UsedRange call-or-get()", "Row call-or-get()", "UsedRange call-or-get()",
                                 "Rows call-or-get()", "Count call-or-get()"));
}

TEST_F(WorkbookCalls, CellTextAndClose)
{
    EXPECT_EQ(workbook::cellText(application, 7, 2), "Tea");
    EXPECT_THAT(log, ElementsAre("Cells get(7,2)", "Text call-or-get()"));
    log.clear();
    workbook::closeFirstWorkbook(application);
    // Spelling and kind are compared exactly: closing passes the index straight to "Workbooks",
    // while activating goes through "WorkBooks" and then item.
    EXPECT_THAT(log, ElementsAre("Workbooks get(1)", "Close call()"));
}

} // namespace
