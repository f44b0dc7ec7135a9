// Filled in by the component work.
#include "application.h"
