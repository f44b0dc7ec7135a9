// The program's entry sequence, apart from main() so that tests can run it whole.
#pragma once

// Registers the installed spreadsheet server, starts the platform, creates the
// main form, runs the message loop until the form closes, then releases the
// workbook state (ExeDir, Sheet, ExcelApp) and ends automation. Returns the
// process exit code, which is 0.
int RunOrderGrid(int &argc, char **argv);
