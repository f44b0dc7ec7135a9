// Row deletion on the Delete key.
#pragma once

#include "stringgrid.h"

namespace grid {

// On Delete (whatever the modifiers): empties the current row, moves the rows
// below it up, empties the last row and lowers the row count while it is above 2.
// The press is then consumed, so an open cell editor does not also apply it to
// the row that moved up.
void DeleteRowOnKey(TStringGrid *Grid, quint16 &Key);

} // namespace grid
