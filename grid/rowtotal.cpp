// Reads the texts, computes through the number-text rules and writes the total.
#include "rowtotal.h"

#include "numericsymbols.h"
#include "numbertext.h"

namespace grid {

void ComputeRowTotal(TStringGrid *Grid)
{
    const int column = Grid->Col();
    const int row = Grid->Row();
    QString total;
    try {
        total = RowTotalText(Grid->Cells(column + 1, row), Grid->Cells(column + 2, row), decimalSeparator());
    } catch (...) {
        // The row has just received a new price: an old total beside it would be wrong.
        Grid->setCells(column + 3, row, QString());
        throw;
    }
    Grid->setCells(column + 3, row, total);
}

} // namespace grid
