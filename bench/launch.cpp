// The program as installed, started the way main() starts it, with the idle probe:
// launched by bench_picker from a folder that holds the workbook and the window's
// module beside it. The probe's module is loaded once the window's is, just
// before the window starts: the libraries they share are loaded the program's
// way, by the window's module.
#include "launch.h"

#include <dlfcn.h>

#include <cstdio>

int main(int argc, char **argv)
{
    return LaunchOrderGrid(argc, argv, [](const std::string &directory) {
        const std::string probe = directory + "/bench-idleprobe.so";
        if (!::dlopen(probe.c_str(), RTLD_LAZY | RTLD_LOCAL))
            std::fprintf(stderr, "cannot load the idle probe: %s\n", ::dlerror());
    });
}
