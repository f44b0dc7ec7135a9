// The program's launcher: the executable itself loads nothing of the window's
// libraries. It starts reading the workbook beside it, then loads the window's
// module and runs it, so that the reading goes on while the libraries load.
#pragma once

#include <string>

// The file name of the window's module, beside the program.
inline constexpr const char *WindowModuleName = "ordergrid-window.so";

// Starts reading test.xlsx in the program's folder (the real path of the running
// executable), calls beforeWindow with that folder if given, loads the window's
// module from that folder only (never through the library path or the current
// folder) and runs the program in it; returns its exit code. A module that cannot
// be loaded is reported on standard error, with exit code 1.
int LaunchOrderGrid(int &argc, char **argv, void (*beforeWindow)(const std::string &directory) = nullptr);

// The folder of a program's path as the window names it: the part before the
// last '/', or "/" for a program in the root; empty without a '/'.
std::string LaunchDirectory(const std::string &programPath);
