// The in-process spreadsheet server: answers the automation calls the program
// makes of "Excel.Application" from .xlsx files read by WorkbookFile.
//
//   application  Workbooks [(i)]
//   workbooks    Open(path)  Item(i)  Count
//   workbook     Activate  Sheets  Close
//   sheets       Item(i)  Count
//   worksheet    UsedRange  Cells(row, column)
//   range        Row  Rows  Count  Text
//
// A failure of Open raises a DispatchException naming the file and the problem;
// an index with no workbook or sheet behind it is DispatchFailure(BadIndex); a
// cell address outside A1:XFD1048576 is a DispatchException; calls on objects of
// a workbook that has been closed raise a DispatchException saying so.
#pragma once

// Registers the server under "Excel.Application" (automation::registerClass).
void registerSpreadsheetServer();
void unregisterSpreadsheetServer();
