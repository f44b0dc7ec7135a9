// Member names go out exactly as spelled here; the server matches them without
// regard to case ("WorkBooks" at start, "Workbooks" at close). A call whose
// result is used and that has no arguments goes as call-or-get.
#include "workbooksource.h"

namespace workbook {

AutomationObject startApplication() { return CreateOleObject(QString::fromLatin1(ProgramId)); }

void openWorkbook(const AutomationObject &application, const QString &path)
{
    application.callOrGet("WorkBooks").call("Open", {path});
}

void activateFirstWorkbook(const AutomationObject &application)
{
    application.callOrGet("WorkBooks").get("item", {1}).call("Activate");
}

AutomationObject firstSheet(const AutomationObject &application)
{
    return application.callOrGet("WorkBooks").get("item", {1}).callOrGet("Sheets").get("item", {1});
}

std::int32_t lastUsedRow(const AutomationObject &sheet)
{
    const std::int32_t first = sheet.callOrGet("UsedRange").callOrGet("Row").toInt();
    const std::int32_t count = sheet.callOrGet("UsedRange").callOrGet("Rows").callOrGet("Count").toInt();
    // 32-bit arithmetic as the state holds it; a sheet has at most 1,048,576 rows.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(count) - 1u);
}

QString cellText(const AutomationObject &sheet, std::int32_t row, std::int32_t column)
{
    return sheet.get("Cells", {row, column}).callOrGet("Text").toText();
}

void closeFirstWorkbook(const AutomationObject &application)
{
    application.get("Workbooks", {1}).call("Close");
}

} // namespace workbook
