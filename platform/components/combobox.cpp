// Filled in by the component work.
#include "combobox.h"
