// The current cell is read afresh at every write: nothing in these handlers moves
// it, and the exit handling runs nested inside the change handling's hide.
#include "itempicker.h"

#include "workbooksource.h"

namespace grid {

namespace {

const QString s_percentage = QStringLiteral("50");

bool pickerServesCurrentCell(const TComboBox *Picker, const TStringGrid *Grid)
{
    return Picker->ItemIndex() != -1 && Grid->Col() == 0;
}

void writeNameAndPrice(const TComboBox *Picker, TStringGrid *Grid, const AutomationObject &Sheet)
{
    Grid->setCells(Grid->Col(), Grid->Row(), Picker->Items[Picker->ItemIndex()]);
    Grid->setCells(Grid->Col() + 1, Grid->Row(), workbook::cellText(Sheet, Picker->ItemIndex() + 1, 2));
}

} // namespace

void GridSelectCell(TObject *Sender, int ACol, int ARow, bool &CanSelect)
{
    if (ACol == 0 && ARow != 0) {
        auto *Grid = static_cast<TStringGrid *>(Sender);
        // Cell rectangles are in the grid's client area, inside its frame.
        const QRect cell = Grid->CellRect(ACol, ARow);
        const QPoint origin = Grid->pos() + Grid->contentsRect().topLeft();
        const int left = cell.left() + origin.x();
        const int top = cell.top() + origin.y();
        const int right = cell.left() + cell.width() + origin.x();
        const int bottom = cell.top() + cell.height() + origin.y();
        auto *Picker = static_cast<TComboBox *>(Grid->Tag);
        Picker->setGeometry(left + 1, top + 1, right + 1 - left, bottom + 1 - top);
        Picker->show();
        Picker->SetFocus();
        Picker->setDroppedDown(true);
    }
    CanSelect = true;
}

void PickerChange(TComboBox *Picker, TStringGrid *Grid, const AutomationObject &Sheet)
{
    if (pickerServesCurrentCell(Picker, Grid))
        writeNameAndPrice(Picker, Grid, Sheet);
    Picker->hide(); // the picker holds the focus: its exit handling runs in here
    Grid->SetFocus();
}

void PickerExit(TComboBox *Picker, TStringGrid *Grid, const AutomationObject &Sheet,
                const std::function<void()> &computeRowTotal)
{
    if (pickerServesCurrentCell(Picker, Grid)) {
        writeNameAndPrice(Picker, Grid, Sheet);
        Grid->setRowCount(Grid->RowCount() + 1);
        Grid->setCells(Grid->Col() + 2, Grid->Row(), s_percentage);
        computeRowTotal();
    }
    Picker->hide();
    Grid->SetFocus();
}

} // namespace grid
