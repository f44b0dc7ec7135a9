// Loading Qt's libraries and their relocations takes a good part of a start; a
// large workbook is read meanwhile on the other core. The window's module takes
// the reading over through its entry point; a small workbook it reads itself.
#include "launch.h"

#include "readingahead.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

std::string programPath()
{
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return {};
        if (std::size_t(length) < buffer.size())
            return std::string(buffer.data(), std::size_t(length));
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

// The window's entry point, exported by its module.
extern "C" {
using WindowEntry = int (*)(int *argc, char **argv, xlsx::ReadingAhead *reading);
}

int LaunchOrderGrid(int &argc, char **argv, void (*beforeWindow)(const std::string &directory))
{
    // Without /proc the window cannot name its folder either: the module is then
    // looked for beside the name the program was started by, and nothing is read
    // ahead.
    const std::string path = programPath();
    const std::string directory = LaunchDirectory(path.empty() && argc > 0 && argv[0] ? argv[0] : path);
    std::unique_ptr<xlsx::ReadingAhead> reading;
    if (const std::string workbook = directory + "/" + WorkbookFileName;
        !path.empty() && xlsx::ReadingAhead::pays(workbook))
        reading = std::make_unique<xlsx::ReadingAhead>(workbook);
    // Functions bind as they are first called, as the libraries of a program do.
    // Never a bare name: the module comes from the program's folder only, not from
    // the library path or the current folder.
    const std::string module = directory + "/" + WindowModuleName;
    void *handle = directory.empty() ? nullptr : ::dlopen(module.c_str(), RTLD_LAZY | RTLD_LOCAL);
    const auto entry = handle ? reinterpret_cast<WindowEntry>(::dlsym(handle, "ordergrid_window")) : nullptr;
    if (!entry) {
        const char *error = directory.empty() ? "the program's folder is unknown" : ::dlerror();
        std::fprintf(stderr, "ordergrid: cannot load the window (%s): %s\n", module.c_str(),
                     error ? error : "no entry point");
        return 1;
    }
    if (beforeWindow)
        beforeWindow(directory);
    // The module is never unloaded: its objects live until the process ends.
    return entry(&argc, argv, reading.release());
}
