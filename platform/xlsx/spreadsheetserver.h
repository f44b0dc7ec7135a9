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

#include <memory>

namespace xlsx {
class ReadingAhead;
}

// Registers the server under "Excel.Application" (automation::registerClass).
// Unregistering also drops a workbook read ahead and never opened.
void registerSpreadsheetServer();
void unregisterSpreadsheetServer();

// Takes over a workbook being read ahead (see readingahead.h), for a program
// that started reading the file it will open before its window existed; one
// taken over before is waited for and dropped. The next Open takes what was
// read, its failure included, when it names that path and the file there is
// still the one read; otherwise Open reads as usual.
void adoptWorkbookAhead(std::unique_ptr<xlsx::ReadingAhead> reading);
