// Program entry.
#include "program.h"

int main(int argc, char **argv) { return RunOrderGrid(argc, argv); }
