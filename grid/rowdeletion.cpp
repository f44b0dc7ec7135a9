// The last row is emptied before the row count drops, so that every row at or
// beyond the row count stays empty and an appended row never shows old texts.
#include "rowdeletion.h"

namespace grid {

namespace {

void emptyRow(TStringGrid *Grid, int row)
{
    for (int c = 0; c < Grid->ColCount(); ++c)
        Grid->setCells(c, row, QString());
}

} // namespace

void DeleteRowOnKey(TStringGrid *Grid, quint16 &Key)
{
    if (Key != vk::Delete)
        return;
    emptyRow(Grid, Grid->Row());
    for (int r = Grid->Row(); r <= Grid->RowCount() - 2; ++r)
        for (int c = 0; c < Grid->ColCount(); ++c)
            Grid->setCells(c, r, Grid->Cells(c, r + 1));
    emptyRow(Grid, Grid->RowCount() - 1);
    if (Grid->RowCount() > 2)
        Grid->setRowCount(Grid->RowCount() - 1);
    Key = 0;
}

} // namespace grid
