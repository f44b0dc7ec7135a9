// Program entry: start the platform, create the main form, run, and release the
// workbook state once the form is gone.
#include "application.h"
#include "automationobject.h"
#include "numericsymbols.h"
#include "settingsnotice.h"
#include "spreadsheetserver.h"
#include "unit1.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    // The spreadsheet server is installed with the program.
    registerSpreadsheetServer();
    TApplication::AddInitProc([] { automation::initialize(); });
    TApplication::AddInitProc([] {
        readUserSettings();
        watchSettingsChanges(QCoreApplication::instance());
    });
    {
        TApplication application(argc, argv);
        Application->Initialize();
        Application->CreateForm(Form1);
        Application->Run();
    }
    Form1 = nullptr;
    ReleaseWorkbookState();
    automation::uninitialize();
    return 0;
}
