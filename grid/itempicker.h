// The picker as the editor of the "Name" column: opened over a cell by the
// grid's select-cell event, and filling the current row from the chosen item on
// a change and on leaving it.
#pragma once

#include "automationobject.h"
#include "combobox.h"
#include "stringgrid.h"

#include <functional>

namespace grid {

// Lays the grid's picker (found through its Tag) over a data cell of column 0,
// shows it, focuses it and opens its list. Never refuses the move.
void GridSelectCell(TObject *Sender, int ACol, int ARow, bool &CanSelect);

// The user changed the choice: name and price into the current row, then the
// picker is hidden (its exit handling runs inside the hide) and the grid focused.
// A failed price read ends it with the picker still shown.
void PickerChange(TComboBox *Picker, TStringGrid *Grid, const AutomationObject &Sheet);

// The picker lost the focus: once an item has ever been chosen, the current row
// gets its name, price, "50" and total, and the grid one empty row more. Errors
// end it at the failing step, before the picker is hidden.
void PickerExit(TComboBox *Picker, TStringGrid *Grid, const AutomationObject &Sheet,
                const std::function<void()> &computeRowTotal);

} // namespace grid
