// Filled in by the component work.
#include "form.h"
