// The program as installed, started the way main() starts it, with the idle probe:
// launched by bench_picker from a folder that holds the workbook beside it.
#include "idleprobe.h"
#include "program.h"

int main(int argc, char **argv)
{
    bench::reportWhenIdle();
    return RunOrderGrid(argc, argv);
}
