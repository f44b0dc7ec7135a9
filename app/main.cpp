// Program entry.
#include "launch.h"

int main(int argc, char **argv) { return LaunchOrderGrid(argc, argv); }
