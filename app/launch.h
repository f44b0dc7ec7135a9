// The program's launcher: the executable itself loads nothing of the window's
// libraries. It starts reading a large workbook beside it, then loads the
// window's module and runs it, so that the reading goes on while the libraries
// load.
#pragma once

#include <string>

// The file names of the window's module and of the workbook, beside the program.
inline constexpr const char *WindowModuleName = "ordergrid-window.so";
inline constexpr const char *WorkbookFileName = "test.xlsx";

// Starts reading test.xlsx in the program's folder (the real path of the running
// executable) when it is large, loads the window's module from that folder only
// (never through the library path or the current folder), calls beforeWindow
// with that folder if given and runs the program in the module; returns its exit
// code. A module that cannot be loaded is reported on standard error, with exit
// code 1.
int LaunchOrderGrid(int &argc, char **argv, void (*beforeWindow)(const std::string &directory) = nullptr);

// The folder of a program's path, for the launcher and the window alike: the text
// up to its last '/', which is dropped unless it stands first or after another
// '/' ("/opt/og/ordergrid" gives "/opt/og", "/ordergrid" gives "/"); empty
// without a '/'.
inline std::string LaunchDirectory(const std::string &programPath)
{
    const std::size_t last = programPath.rfind('/');
    if (last == std::string::npos)
        return {};
    if (last > 0 && programPath[last - 1] != '/')
        return programPath.substr(0, last);
    return programPath.substr(0, last + 1);
}
