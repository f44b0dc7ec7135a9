// The window's module: the program as the launcher loads it, with the workbook
// already being read.
#include "program.h"
#include "readingahead.h"
#include "spreadsheetserver.h"

#include <memory>

extern "C" __attribute__((visibility("default"))) int ordergrid_window(int *argc, char **argv,
                                                                       xlsx::ReadingAhead *reading)
{
    adoptWorkbookAhead(std::unique_ptr<xlsx::ReadingAhead>(reading));
    return RunOrderGrid(*argc, argv);
}
