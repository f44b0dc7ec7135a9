// The order of the steps matters: the row height is taken from the picker before
// anything else changes it, and the select-cell binding comes last, so that a
// failed item read leaves a grid that never opens the picker.
#include "gridsetup.h"

#include "workbooksource.h"

namespace grid {

void PrepareGrid(TStringGrid *Grid, TComboBox *Picker, const QList<int> &ColWidths, int ItemCount,
                 AutomationObject Sheet, const SelectCellHandler &onSelectCell)
{
    Grid->setDefaultRowHeight(Picker->height());
    Picker->setVisible(false);
    Picker->setStyle(csDropDownList);
    for (int i = 0; i < ColWidths.size(); ++i)
        Grid->setColWidths(i, ColWidths[i]);
    Picker->setDropDownCount(20);
    Picker->Items.setCapacity(ItemCount);
    for (int i = 1; i <= ItemCount; ++i)
        Picker->Items.Add(workbook::cellText(Sheet, i, 1));
    Grid->setOptions(Grid->Options() | goEditing);
    Grid->OnSelectCell = onSelectCell;
    Grid->Tag = Picker;
}

} // namespace grid
