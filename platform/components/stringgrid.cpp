// Filled in by the component work.
#include "stringgrid.h"
