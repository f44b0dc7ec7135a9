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
#include <string>

namespace xlsx {
class ReadingAhead;
}

// Registers the server under "Excel.Application" (automation::registerClass).
// Unregistering also drops a workbook read ahead and never opened.
void registerSpreadsheetServer();
void unregisterSpreadsheetServer();

// Starts reading the workbook at path (UTF-8) on a thread of its own, for a
// program that knows which file it will open while it is still making its
// window. The next Open of that path takes what was read, its failure included,
// when the file there is still the one read (same device, inode, size and
// modification time); otherwise, and for any other path, Open reads as usual.
void openWorkbookAhead(const std::string &path);
// The same with a reading started elsewhere: a program's launcher that starts
// reading before the window's libraries are loaded hands it over here.
void adoptWorkbookAhead(std::unique_ptr<xlsx::ReadingAhead> reading);
