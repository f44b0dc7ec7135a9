// Entry: platform start-up hooks first (automation, the user's number symbols),
// then the main form; the workbook state outlives the form and goes last.
#include "program.h"

#include "application.h"
#include "automationobject.h"
#include "numericsymbols.h"
#include "settingsnotice.h"
#include "spreadsheetserver.h"
#include "unit1.h"

#include <QCoreApplication>

int RunOrderGrid(int &argc, char **argv)
{
    // The spreadsheet server is installed with the program.
    registerSpreadsheetServer();
    static bool s_hooksAdded = false;
    if (!s_hooksAdded) {
        s_hooksAdded = true;
        TApplication::AddInitProc([] { automation::initialize(); });
        TApplication::AddInitProc([] {
            readUserSettings();
            watchSettingsChanges(QCoreApplication::instance());
        });
    }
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
