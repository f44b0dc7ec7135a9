// Every call the program makes to the spreadsheet server, one function per use,
// each making exactly its member calls in order. Failures are the automation
// errors of the calls themselves; nothing here catches them.
#pragma once

#include "automationobject.h"

#include <QString>

namespace workbook {

inline constexpr const char *ProgramId = "Excel.Application";

// A new spreadsheet application object.
AutomationObject startApplication();
// Opens the workbook file as workbook 1.
void openWorkbook(const AutomationObject &application, const QString &path);
void activateFirstWorkbook(const AutomationObject &application);
// Worksheet 1 of workbook 1.
AutomationObject firstSheet(const AutomationObject &application);
// The last used row: the first row of the used range plus its row count, less one.
std::int32_t lastUsedRow(const AutomationObject &sheet);
// The displayed text of the cell at a 1-based row and column.
QString cellText(const AutomationObject &sheet, std::int32_t row, std::int32_t column);
void closeFirstWorkbook(const AutomationObject &application);

} // namespace workbook
