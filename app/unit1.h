// The main form: the order grid with its item picker, the start-up that connects
// it to the workbook beside the program, and the close that lets the workbook go.
#pragma once

#include "automationobject.h"
#include "combobox.h"
#include "form.h"
#include "stringgrid.h"

#include <QString>

class TForm1 : public TForm {
public:
    // The form definition: the form, the picker and the grid with their design
    // settings and event bindings.
    explicit TForm1(QWidget *parent = nullptr);

    TComboBox *ComboBox1;
    TStringGrid *StringGrid1;

    void FormCreate(TObject *Sender);
    void FormClose(TObject *Sender, TCloseAction &Action);
    void PrepareGrid(TStringGrid *Grid, TComboBox *Picker, const QList<int> &ColWidths, int ItemCount,
                     AutomationObject Sheet);
    void GridSelectCell(TObject *Sender, int ACol, int ARow, bool &CanSelect);
    void ComboBox1Change(TObject *Sender);
    void ComboBox1Exit(TObject *Sender);
    void ComputeRowTotal();
    void StringGrid1KeyDown(TObject *Sender, quint16 &Key, TShiftState Shift);
};

extern TForm1 *Form1;

// Workbook state of the main form's module, alive until the program ends.
extern QString ExeDir;
extern AutomationObject ExcelApp;
extern AutomationObject Sheet;
extern std::int32_t LastRow;

// Releases the workbook state at program end: ExeDir, then Sheet, then ExcelApp.
void ReleaseWorkbookState();

// The directory of a program file, by the launcher's rule (LaunchDirectory):
// "/opt/og/ordergrid" gives "/opt/og", "/ordergrid" gives "/".
QString ProgramDirectory(const QString &programPath);

// The running program's file as the system reports it. Tests may stand another
// path in for it, to start the form against a workbook of their own.
QString ProgramFilePath();
void SetProgramFilePathForTesting(const QString &path);

// The workbook of items: test.xlsx (WorkbookFileName) in the program's directory.
QString WorkbookPath(const QString &exeDir);
