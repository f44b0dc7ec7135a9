// Turns a string grid and a drop-down list into an order grid with an in-cell
// item picker: sizes, a choose-only hidden picker holding the worksheet's item
// names, cell editing, and the select-cell binding.
#pragma once

#include "automationobject.h"
#include "combobox.h"
#include "stringgrid.h"

#include <QList>

#include <functional>

namespace grid {

using SelectCellHandler = std::function<void(TObject *Sender, int ACol, int ARow, bool &CanSelect)>;

// Reads items 1..ItemCount of column 1 through the worksheet, one cell at a time.
// A failed read leaves the items read so far and skips the rest of the set-up
// (editing option, select-cell binding, picker link). A width for a column the
// grid does not have raises EGridError.
void PrepareGrid(TStringGrid *Grid, TComboBox *Picker, const QList<int> &ColWidths, int ItemCount,
                 AutomationObject Sheet, const SelectCellHandler &onSelectCell);

} // namespace grid
