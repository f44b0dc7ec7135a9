// The total of the grid's current row.
#pragma once

#include "stringgrid.h"

namespace grid {

// Price (current column + 1) plus the percentage (+2) of it, written into +3
// with the current decimal separator. A text that is not a number raises
// EConvertError, a price beyond the double range EOverflow; the total cell is
// then left empty, never showing a total that belongs to another price.
void ComputeRowTotal(TStringGrid *Grid);

} // namespace grid
