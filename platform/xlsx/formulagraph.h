// The formula cells of a workbook that need computing, computed in dependency
// order: a formula that reads other formula cells (on any sheet, singly or in a
// range) sees their computed values. Each result is computed once; a cycle is
// refused. Chains of any length are followed without recursion.
#pragma once

#include "formulaevaluator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace xlsx {

class FormulaCells : private FormulaCellSource {
public:
    // The source gives every cell that is not added here (constants and the stored
    // results of formulas left as they are); it must outlive this object.
    explicit FormulaCells(const FormulaCellSource &source);
    ~FormulaCells() override;
    FormulaCells(const FormulaCells &) = delete;
    FormulaCells &operator=(const FormulaCells &) = delete;

    // A cell with a formula of its own. Parsing is done once per distinct text,
    // and formulas that differ only by where they stand (ROUND(C2*1.19,2) in D2,
    // ROUND(C3*1.19,2) in D3) share one parse. Throws FormulaError naming the
    // cell when the formula cannot be computed.
    void addFormula(int sheet, int row, int column, std::string_view text);
    // The master cell of a shared formula: the one that holds the text, with its
    // group number (si). Throws FormulaError naming the cell.
    void addSharedFormula(int sheet, int row, int column, int group, std::string_view text);
    // Another cell of a shared formula: it computes the master's formula with the
    // relative references moved by its distance from the master. The master may
    // be added before or after it.
    void addSharedCell(int sheet, int row, int column, int group);

    // Computes every cell added, in dependency order. Throws FormulaError naming
    // the cell for a shared cell whose group has no master, a reference to a sheet
    // the workbook lacks, or a cycle (naming a cell of the cycle). Calling it again
    // computes only cells added since.
    void computeAll();

    // The cells in the order they were added, with their results once computed.
    std::size_t size() const { return m_entries.size(); }
    int sheet(std::size_t position) const { return m_entries[position].sheet; }
    int row(std::size_t position) const { return m_entries[position].row; }
    int column(std::size_t position) const { return m_entries[position].column; }
    const FormulaValue &value(std::size_t position) const { return m_entries[position].value; }
    // The result of the formula in that cell; null when no formula was added there
    // or it is not computed yet.
    const FormulaValue *find(int sheet, int row, int column) const;
    // The formula as the cell holds it: a shared cell's text is the master's
    // moved to it.
    std::string formulaText(std::size_t position) const;

private:
    struct Parsed {
        Formula formula;
        int row = 1;    // the cell it was parsed for
        int column = 0;
        std::vector<int> sheets;
        bool sheetsResolved = false;
    };
    enum class State : std::uint8_t { Waiting, Active, Done };
    struct Entry {
        int sheet = 0;
        int row = 1;
        int column = 0;
        int rowOffset = 0; // from the parse's cell
        int columnOffset = 0;
        int group = -1;    // a shared cell waiting for its master
        Parsed *parsed = nullptr;
        State state = State::Waiting;
        FormulaValue value;
    };
    struct Master {
        Parsed *parsed = nullptr;
        int row = 1;
        int column = 0;
        int rowOffset = 0;
        int columnOffset = 0;
    };

    int findSheet(std::string_view name) const override;
    CellValue cellValue(int sheet, int row, int column) const override;
    CellExtent usedExtent(int sheet) const override;

    static std::uint64_t cellKey(int sheet, int row, int column);
    void add(Entry entry);
    Entry placed(int sheet, int row, int column, std::string_view text);
    [[noreturn]] void refuse(const Entry &entry, const std::string &reason) const;
    void prepare();
    void compute(std::uint32_t start);
    void collectDependencies(std::uint32_t id);

    const FormulaCellSource &m_source;
    std::vector<Entry> m_entries;
    std::unordered_map<std::uint64_t, std::uint32_t> m_byCell;
    std::vector<std::unique_ptr<Parsed>> m_parses;
    std::unordered_map<std::string, Parsed *> m_byText;
    std::unordered_map<std::string, Parsed *> m_byRelativeKey;
    std::unordered_map<std::uint64_t, Master> m_masters; // by sheet and group
    std::vector<CellExtent> m_extents;                    // of the formula cells, by sheet

    // The cells sorted by sheet, column and row, for finding those in a range.
    std::vector<std::uint32_t> m_sorted;
    std::size_t m_prepared = 0;
    struct AreaHash {
        std::size_t operator()(const FormulaArea &area) const;
    };
    struct AreaEqual {
        bool operator()(const FormulaArea &a, const FormulaArea &b) const;
    };
    // Ranges whose formula cells are all computed.
    std::unordered_map<FormulaArea, bool, AreaHash, AreaEqual> m_readyAreas;

    struct Frame {
        std::uint32_t id;
        std::size_t begin; // its dependencies in m_pending
        std::size_t next;
        std::size_t end;
    };
    std::vector<Frame> m_frames;
    std::vector<std::uint32_t> m_pending;
    std::vector<FormulaArea> m_areas;
};

} // namespace xlsx
