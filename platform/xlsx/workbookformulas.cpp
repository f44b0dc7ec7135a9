// The reader's side of the formula evaluator: the sheets as a cell source, the
// formulas the sheet reader kept handed over to be computed in dependency
// order, and the results written back as ordinary cells.
#include "workbookformulas.h"

#include "formulaerror.h"
#include "formulagraph.h"
#include "isodate.h"
#include "readerror.h"

#include <deque>
#include <memory>
#include <unordered_set>

namespace xlsx {

namespace {

// Answers the formula evaluator's questions from sheets held in memory, while computeFormulas
// decides which sheets those are. The evaluator looks a sheet up by name, gets its position in the
// workbook's list, and passes that position back to read cells and extents. A sheet not read yet
// has a null entry and looks empty until computeFormulas loads it and calls setLoaded. The class
// owns neither the sheets nor the strings, so both must outlive it. Results are written into the
// first sheet after all computing is done, so a cell read here during computing still holds its
// stored content.
class SheetSource final : public FormulaCellSource {
public:
    SheetSource(std::span<const WorkbookSheet> sheets, const SharedStrings &strings, bool date1904)
        : m_sheets(sheets)
        , m_loaded(sheets.size(), nullptr)
        , m_strings(strings)
        , m_date1904(date1904)
    {
    }

    // Keeps the bare pointer, so the sheet must not move or be destroyed while this source is in
    // use. The position must lie within the workbook's list; it is not checked.
    void setLoaded(std::size_t position, LoadedSheet *sheet) { m_loaded[position] = sheet; }
    LoadedSheet *loaded(std::size_t position) const { return m_loaded[position]; }
    std::string_view name(std::size_t position) const { return m_sheets[position].name; }

    // Searches the workbook's list rather than the loaded sheets, so a sheet is found before it
    // has been read. The first match in workbook order wins, and -1 means that no sheet has the
    // name.
    int findSheet(std::string_view name) const override
    {
        for (std::size_t i = 0; i < m_sheets.size(); ++i)
            if (compareTextIgnoringCase(m_sheets[i].name, name) == 0)
                return int(i);
        return -1;
    }

    // A sheet not read, a position without a cell and a blank cell all come out as the default,
    // empty CellValue, so the evaluator cannot tell them apart.
    CellValue cellValue(int sheet, int row, int column) const override
    {
        const LoadedSheet *loaded = m_loaded[std::size_t(sheet)];
        if (!loaded)
            return {};
        const std::optional<Cell> cell = loaded->cells.find(std::uint32_t(row), std::uint32_t(column));
        if (!cell)
            return {};
        switch (cell->kind()) {
        case Cell::Kind::Blank:
            return {};
        case Cell::Kind::Number:
            return CellValue::fromNumber(cell->number());
        // Formulas calculate with serial numbers, so the ISO moment is converted under the
        // workbook's own date system.
        case Cell::Kind::Date: {
            double serial = 0;
            serialOfIsoMoment(cell->number(), m_date1904,
                              serial); // checked when the sheet was read
            return CellValue::fromNumber(serial);
        }
        case Cell::Kind::Boolean:
            return CellValue::fromBoolean(cell->index() != 0);
        case Cell::Kind::SharedString:
            return CellValue::fromText(m_strings.at(cell->index())); // checked when the sheet was read
        case Cell::Kind::Text:
            // A text cell's index points into its own sheet's text store, unlike a shared
            // string's, which points into the table of the whole workbook.
            return CellValue::fromText(loaded->cells.text(cell->index()));
        case Cell::Kind::Error: {
            // Set before parsing, so that a text parseErrorValue does not recognise still gives a
            // definite error.
            FormulaErrorValue error = FormulaErrorValue::Value;
            const std::string_view text = loaded->cells.text(cell->index());
            // An error value this program does not know is still an error, never a
            // text.
            parseErrorValue(text, error);
            return CellValue::fromError(error);
        }
        }
        return {};
    }

    // A last row of 0 marks a sheet without cells, since rows count from 1.
    CellExtent usedExtent(int sheet) const override
    {
        const LoadedSheet *loaded = m_loaded[std::size_t(sheet)];
        if (!loaded || loaded->cells.lastRow() == 0)
            return {};
        return {int(loaded->cells.lastRow()), int(loaded->cells.lastColumn())};
    }

private:
    std::span<const WorkbookSheet> m_sheets;
    std::vector<LoadedSheet *> m_loaded; // null for a sheet not read
    const SharedStrings &m_strings;
    bool m_date1904;
};

// Lets computeFormulas return at once for a workbook whose stored values suffice, without building
// a formula graph or reading another sheet.
bool anyToCompute(const SheetCells &cells)
{
    const auto &formulas = cells.formulas();
    for (std::size_t i = 0; i < formulas.size(); ++i)
        if (formulas[i].needsComputing)
            return true;
    return false;
}

// Builds a whole new cell around the result, so the style has to be carried over from the old cell
// or the number format would be lost. A position without a cell gets style 0.
void writeResult(SheetCells &cells, std::uint32_t row, std::uint32_t column, const CellValue &value)
{
    const std::optional<Cell> old = cells.find(row, column);
    const std::uint16_t style = old ? old->style() : 0;
    switch (value.kind) {
    // A formula that yields an empty value shows as zero: with B1 blank, =B1 in A1 is written as
    // the number 0.
    case ValueKind::Empty:
    case ValueKind::Number: {
        Cell cell = Cell::make(row, column, style, Cell::Kind::Number);
        cell.setNumber(value.kind == ValueKind::Number ? value.number : 0);
        cells.replace(cell);
        return;
    }
    case ValueKind::Text: {
        Cell cell = Cell::make(row, column, style, Cell::Kind::Text);
        cell.setIndex(cells.addText(value.text));
        cells.replace(cell);
        return;
    }
    case ValueKind::Boolean: {
        Cell cell = Cell::make(row, column, style, Cell::Kind::Boolean);
        cell.setIndex(value.boolean ? 1 : 0);
        cells.replace(cell);
        return;
    }
    case ValueKind::Error: {
        Cell cell = Cell::make(row, column, style, Cell::Kind::Error);
        // Errors are stored as their text, the same form that SheetSource::cellValue parses back.
        cell.setIndex(cells.addText(errorValueText(value.error)));
        cells.replace(cell);
        return;
    }
    }
}

} // namespace

// Works in three phases: register the formulas, compute them all, then write the results back. A
// FormulaError ends the run before the third phase, so the first sheet's cells are then still as
// they were read. The sheet passed as first must be the one at position 0 of sheets.
void computeFormulas(std::string_view path, std::span<const WorkbookSheet> sheets, LoadedSheet &first,
                     const SharedStrings &strings, bool date1904, const SheetLoader &load)
{
    // The check for an empty list also protects setLoaded(0, ...) below, which would otherwise
    // index an empty vector.
    if (sheets.empty() || !anyToCompute(first.cells))
        return;
    SheetSource source(sheets, strings, date1904);
    source.setLoaded(0, &first);
    std::deque<LoadedSheet> others; // stable addresses
    FormulaCells formulas(source);

    const auto refuse = [&](const FormulaError &error) {
        // An error that carries no cell or no sheet is reported against the first sheet.
        const std::size_t sheet = error.hasCell() && error.sheet() >= 0 ? std::size_t(error.sheet()) : 0;
        const LoadedSheet *loaded = source.loaded(sheet);
        throw ReadError(path, loaded ? loaded->part : first.part,
                        error.hasCell() ? cellName(error.row(), error.column()) : std::string(),
                        "in the sheet '" + std::string(source.name(sheet)) + "', " + error.what());
    };

    // Adds the formulas a sheet keeps; those of a sheet other than the first are
    // computed only as far as a formula of the first reads them.
    const auto addSheet = [&](std::size_t sheet) {
        const SheetCells &cells = source.loaded(sheet)->cells;
        const int index = int(sheet);
        if (sheet != 0)
            formulas.computeOnDemand(index);
        // A shared formula's first cell that keeps its stored value is added
        // only when another cell of its group is computed.
        std::unordered_set<std::uint32_t> groupsToCompute;
        // This takes a pass of its own because a group's first cell may be listed before the cell
        // that needs it. Say A1 starts group 3 and has a stored value, while A2 of group 3 has
        // none: the set then holds 3, and the second pass registers A1's text for A2 to use.
        const auto &sheetFormulas = cells.formulas();
        for (std::size_t i = 0; i < sheetFormulas.size(); ++i)
            if (const SheetFormula &formula = sheetFormulas[i];
                formula.needsComputing
                && (formula.kind == SheetFormula::Kind::SharedFirst || formula.kind == SheetFormula::Kind::SharedOther))
                groupsToCompute.insert(formula.group);
        for (std::size_t i = 0; i < sheetFormulas.size(); ++i) {
            const SheetFormula &formula = sheetFormulas[i];
            const std::string_view text = cells.formulaText(formula);
            const int row = int(formula.row);
            const int column = int(formula.column);
            switch (formula.kind) {
            case SheetFormula::Kind::Own:
                formulas.addFormula(index, row, column, text);
                break;
            case SheetFormula::Kind::SharedFirst:
                if (formula.needsComputing || groupsToCompute.contains(formula.group))
                    formulas.addSharedFormula(index, row, column, int(formula.group), text);
                break;
            case SheetFormula::Kind::SharedOther:
                formulas.addSharedCell(index, row, column, int(formula.group));
                break;
            case SheetFormula::Kind::Array:
                // Registered with a reason instead of refused here, so that an array formula on
                // another sheet does no harm as long as nothing computed reads it.
                formulas.addUncomputable(index, row, column, text, "it is an array formula");
                break;
            case SheetFormula::Kind::DataTable:
                formulas.addUncomputable(index, row, column, text, "it is a data table");
                break;
            }
        }
    };
    // Another sheet is read when a formula to compute first refers to it.
    formulas.setSheetNeeded([&](int sheet) {
        // The first sheet and those read earlier already have an entry; loading one again would
        // register its formulas twice.
        if (source.loaded(std::size_t(sheet)))
            return;
        others.push_back(load(std::size_t(sheet)));
        // Must come before addSheet, which fetches the sheet's cells through the source.
        source.setLoaded(std::size_t(sheet), &others.back());
        addSheet(std::size_t(sheet));
    });

    try {
        // Registering stands inside the try as well, so a FormulaError raised there also becomes a
        // ReadError naming the sheet and cell.
        addSheet(0);
        formulas.computeAll();
    } catch (const FormulaError &error) {
        refuse(error);
    }

    const auto &firstFormulas = first.cells.formulas();
    for (std::size_t i = 0; i < firstFormulas.size(); ++i) {
        const SheetFormula &formula = firstFormulas[i];
        // A formula that was registered merely because others may read it keeps its stored value
        // in the cell.
        if (!formula.needsComputing)
            continue;
        if (const std::optional<CellValue> value = formulas.find(0, int(formula.row), int(formula.column)))
            writeResult(first.cells, formula.row, formula.column, *value);
    }
}

} // namespace xlsx
