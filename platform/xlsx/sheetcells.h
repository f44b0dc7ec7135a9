// The cells of one worksheet as records of eight bytes: a number, a date, a
// boolean, an index into the shared strings or into the sheet's own texts (inline
// strings, formula strings, error values), or only a style. Found by row in
// constant time; the row itself is known from where a record stands.
#pragma once

#include "hugeblocks.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

class PartInput;

inline constexpr std::uint32_t MaxRows = 1048576;
inline constexpr std::uint32_t MaxColumns = 16384;

// One cell as the reader hands it out; the sheet keeps it in a smaller form.
struct Cell {
    // Text: an inline string or a formula's string result. Error: an error value
    // such as #N/A, kept as a sheet text. Date: an ISO date or time as a day
    // count from 1899-12-31 (see isodate.h), the number; it becomes a serial
    // once the workbook's date system is known.
    enum class Kind : std::uint8_t { Blank, Number, Boolean, SharedString, Text, Date, Error };

    static Cell make(std::uint32_t row, std::uint32_t column, std::uint16_t style, Kind kind)
    {
        Cell cell;
        cell.m_rowAndKind = row << 3 | std::uint32_t(kind);
        cell.m_column = std::uint16_t(column);
        cell.m_style = style;
        return cell;
    }
    std::uint32_t row() const { return m_rowAndKind >> 3; } // 1-based
    std::uint32_t column() const { return m_column; }       // 0-based
    std::uint16_t style() const { return m_style; }         // cell format (xf) index
    Kind kind() const { return Kind(m_rowAndKind & 7); }
    double number() const;
    void setNumber(double value);
    // The shared string, sheet text or boolean.
    std::uint32_t index() const { return m_payload[0]; }
    void setIndex(std::uint32_t index) { m_payload[0] = index; }

private:
    std::uint32_t m_payload[2] = {0, 0}; // a double in two halves, or an index in the first
    std::uint32_t m_rowAndKind = 0;
    std::uint16_t m_column = 0;
    std::uint16_t m_style = 0;
};
static_assert(sizeof(Cell) == 16);

// A formula the sheet holds that is to be computed, or the first cell of a shared
// formula (its text is needed when another cell of the group is computed).
struct SheetFormula {
    enum class Kind : std::uint8_t { Own, SharedFirst, SharedOther, Array, DataTable };
    std::uint32_t row = 1;
    std::uint32_t column = 0;
    Kind kind = Kind::Own;
    bool needsComputing = false; // false only for a shared formula's first cell that keeps its stored value
    std::uint32_t group = 0;     // si of a shared formula
    // The text in SheetCells::formulaText; empty for SharedOther.
    std::uint32_t textBlock = 0;
    std::uint32_t textBegin = 0;
    std::uint32_t textLength = 0;
};

// The powers of ten a cell record may divide its whole number by.
inline constexpr double RecordScales[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6};

class SheetCells {
public:
    SheetCells();
    SheetCells(SheetCells &&) noexcept;
    SheetCells &operator=(SheetCells &&) noexcept;
    ~SheetCells();

    // Reads the worksheet part. Raises a ReadError naming the file and the
    // part for malformed XML, invalid UTF-8, a cell reference outside A1:XFD1048576,
    // an unknown cell type or a value that does not fit its type.
    // The formulas to compute are those without a stored value, or all of them
    // when computeAll is set; an array or data-table formula among them is
    // refused, as is a shared formula without its group number.
    static SheetCells read(PartInput &input, bool computeAll = false);

    // The used range, from the cells that hold a value or a style other than the
    // default and the rows with a format of their own; 0 when the sheet holds none.
    std::uint32_t firstRow() const { return m_firstRow; }
    std::uint32_t lastRow() const { return m_lastRow; }
    std::uint32_t firstColumn() const { return m_firstColumn; } // 0-based
    std::uint32_t lastColumn() const { return m_lastColumn; }
    std::size_t size() const { return m_records.size(); }

    // The cell at a 1-based row and 0-based column, or none.
    std::optional<Cell> find(std::uint32_t row, std::uint32_t column) const;
    // The cell at a position below size(), in the order of rows and columns.
    Cell at(std::size_t position) const;
    // Whether a cell may fail the checks made once the whole workbook is known:
    // a date cell, or a shared string at or beyond the table's count. One look at
    // each record, without making the cells; forEach then finds which.
    bool mayFailChecks(std::size_t stringCount) const
    {
        for (std::size_t position = 0, count = m_records.size(); position < count; ++position) {
            const Record record = m_records[position];
            const std::uint32_t kind = record.head & 7;
            if (kind == Wide || kind == std::uint32_t(Cell::Kind::Date)
                || (kind == std::uint32_t(Cell::Kind::SharedString) && record.payload >= stringCount))
                return true;
        }
        return false;
    }
    // Calls visit(cell) for every cell in the order of rows and columns; given
    // kinds, only for cells of those (the others are passed over undecoded).
    template <class Visit> void forEach(Visit visit, std::initializer_list<Cell::Kind> kinds = {}) const
    {
        std::uint32_t wanted = kinds.size() == 0 ? 0xFF : 1u << Wide;
        for (const Cell::Kind kind : kinds)
            wanted |= 1u << unsigned(kind);
        const std::size_t count = m_records.size();
        const std::size_t rows = m_rowStarts.size();
        std::size_t row = 0; // of the index
        std::size_t rowEnd = rows > 1 ? m_rowStarts[1] : count;
        for (std::size_t position = 0; position < count; ++position) {
            while (position >= rowEnd) {
                ++row;
                rowEnd = row + 1 < rows ? m_rowStarts[row + 1] : count;
            }
            const Record record = m_records[position];
            if ((wanted >> (record.head & 7) & 1) == 0)
                continue;
            const Cell cell = decode(m_indexFirstRow + std::uint32_t(row), record);
            if (wanted >> unsigned(cell.kind()) & 1)
                visit(cell);
        }
    }
    std::string_view text(std::uint32_t index) const
    {
        const std::uint32_t begin = index == 0 ? 0 : m_textEnds[index - 1];
        return std::string_view(m_texts).substr(begin, m_textEnds[index] - begin);
    }
    std::uint32_t addText(std::string_view text);

    // The formulas found to compute, in the order of the part.
    const memory::ChunkedArray<SheetFormula> &formulas() const { return m_formulas; }
    std::string_view formulaText(const SheetFormula &formula) const
    {
        return std::string_view(m_formulaTexts[formula.textBlock]).substr(formula.textBegin, formula.textLength);
    }
    // Overwrites the value of a cell the sheet holds (a computed formula's
    // result); nothing when it holds none there.
    void replace(const Cell &cell);

private:
    friend class SheetHandler;
    // A cell without its row: the kind (low 3 bits), the column (14 bits) and
    // the style (15 bits) in one word, then the payload. A number or date is kept
    // in the payload as a 29-bit whole number over a power of ten (high 3 bits,
    // 10^0 to 10^6) when that gives back exactly the same double, as prices and
    // day counts do; otherwise those bits are 7 and the rest index m_numbers. A
    // cell whose style does not fit 15 bits has the kind Wide and its payload
    // indexes m_wide, where it is kept whole.
    struct Record {
        std::uint32_t head;
        std::uint32_t payload;
    };
    static_assert(sizeof(Record) == 8);
    static constexpr std::uint32_t Wide = 7;
    static constexpr std::uint32_t InTable = 7;
    static std::uint32_t headOf(const Cell &cell)
    {
        return std::uint32_t(cell.kind()) | cell.column() << 3 | std::uint32_t(cell.style()) << 17;
    }
    static bool holdsNumber(Cell::Kind kind) { return kind == Cell::Kind::Number || kind == Cell::Kind::Date; }

    void add(const Cell &cell);
    static Record recordOf(Cell::Kind kind, std::uint32_t column, std::uint16_t style, std::uint32_t payload)
    {
        return {std::uint32_t(kind) | column << 3 | std::uint32_t(style) << 17, payload};
    }
    // A cell from the reader's fast path as its record, which holds everything
    // itself (the style fits, a number fits the payload); as add does otherwise.
    void addRecord(std::uint32_t row, Record record);
    void addDecoded(std::uint32_t row, Record record);
    void addFormattedRow(std::uint32_t row);
    static constexpr std::size_t NoPosition = ~std::size_t(0);
    std::size_t positionOf(std::uint32_t row, std::uint32_t column) const;
    void finish();
    void keepOutOfOrder();
    void append(const Cell &cell);
    Record encode(const Cell &cell, const Record *replaced);
    // Inline: every cell read goes through here, the check of all cells on opening too.
    Cell decode(std::uint32_t row, Record record) const
    {
        const std::uint32_t kind = record.head & 7;
        if (kind == Wide)
            return m_wide[record.payload];
        Cell cell = Cell::make(row, record.head >> 3 & 0x3FFF, std::uint16_t(record.head >> 17), Cell::Kind(kind));
        if (!holdsNumber(cell.kind()))
            cell.setIndex(record.payload);
        else if (const std::uint32_t scale = record.payload >> 29; scale == InTable)
            cell.setNumber(m_numbers[record.payload & 0x1FFFFFFF]);
        else
            cell.setNumber(double(std::int32_t(record.payload << 3) >> 3) / RecordScales[scale]);
        return cell;
    }

    // The first record of each row. Rows that all hold the same number of
    // cells, as a price list's do, are counted rather than listed: the list
    // begins at the first row that breaks the pattern. A million rows spare
    // four megabytes that would be touched once and then kept.
    class RowStarts {
    public:
        std::size_t size() const { return m_even + m_rest.size(); }
        std::uint32_t operator[](std::size_t row) const
        {
            return row < m_even ? std::uint32_t(row) * m_width : m_rest[row - m_even];
        }
        void push_back(std::uint32_t start)
        {
            if (m_rest.size() == 0 && start == std::uint32_t(m_even) * m_width) {
                ++m_even;
            } else if (m_rest.size() == 0 && m_even == 1) {
                m_width = start; // the second row sets the pattern
                ++m_even;
            } else {
                m_rest.push_back(start);
            }
        }
        void shrinkToFit() { m_rest.shrinkToFit(); }

    private:
        std::size_t m_even = 0; // rows starting at multiples of m_width
        std::uint32_t m_width = 0;
        memory::ChunkedArray<std::uint32_t> m_rest;
    };

    memory::ChunkedArray<Record> m_records;
    RowStarts m_rowStarts; // from m_indexFirstRow
    memory::ChunkedArray<double> m_numbers;          // numbers that do not fit a record
    std::vector<Cell> m_wide;
    // Cells that came out of order, sorted into the records at the end.
    std::vector<Cell> m_outOfOrder;
    bool m_inOrder = true;
    std::uint32_t m_indexFirstRow = 0;
    std::uint32_t m_lastAddedColumn = 0;
    std::uint32_t m_firstRow = 0;
    std::uint32_t m_lastRow = 0;
    std::uint32_t m_firstColumn = 0;
    std::uint32_t m_lastColumn = 0;
    std::uint32_t m_firstFormattedRow = 0; // rows with a format of their own, 0 when none
    std::uint32_t m_lastFormattedRow = 0;
    std::string m_texts;
    std::vector<std::uint32_t> m_textEnds;
    void addFormula(SheetFormula formula, std::string_view text);

    // A price list may hold a formula in every row: kept in blocks that never
    // move, as the cells are.
    memory::ChunkedArray<SheetFormula> m_formulas;
    std::vector<std::string> m_formulaTexts;
};

} // namespace xlsx
