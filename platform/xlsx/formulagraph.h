// The formula cells of a workbook that need computing, computed in dependency
// order: a formula that reads other formula cells (on any sheet, singly or in a
// range) sees their computed values. Each result is computed once; a cycle is
// refused. Chains of any length are followed without recursion.
#pragma once

#include "formulaevaluator.h"
#include "hugeblocks.h"

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

    // Formulas added from now on to that sheet are computed only when a formula
    // being computed reads them, and parsed only then: a formula nothing needs
    // is never refused. Cells of sheets not named here are all computed.
    void computeOnDemand(int sheet);
    // Called when a formula about to be computed refers to another sheet, with
    // that sheet's index, before anything of it is read: the place to read the
    // sheet and add its formulas. It may add cells while computeAll runs.
    void setSheetNeeded(std::function<void(int sheet)> sheetNeeded);

    // A cell with a formula of its own. Parsing is done once per distinct text,
    // and formulas that differ only by where they stand (ROUND(C2*1.19,2) in D2,
    // ROUND(C3*1.19,2) in D3) share one parse. Throws FormulaError naming the
    // cell when the formula cannot be computed. Adding a cell twice keeps the
    // later formula.
    void addFormula(int sheet, int row, int column, std::string_view text);
    // The master cell of a shared formula: the one that holds the text, with its
    // group number (si). Throws FormulaError naming the cell.
    void addSharedFormula(int sheet, int row, int column, int group, std::string_view text);
    // Another cell of a shared formula: it computes the master's formula with the
    // relative references moved by its distance from the master. The master may
    // be added before or after it.
    void addSharedCell(int sheet, int row, int column, int group);
    // A cell this program cannot compute at all (an array formula, a data
    // table): refused with the reason when it is to be computed.
    void addUncomputable(int sheet, int row, int column, std::string_view text, std::string_view reason);

    // Computes every cell added, in dependency order, those of sheets computed
    // on demand only as far as others read them. Throws FormulaError naming the
    // cell for a shared cell whose group has no master, a reference to a sheet
    // the workbook lacks, a formula that cannot be computed, or a cycle (naming
    // a cell of the cycle). Calling it again computes only cells added since.
    void computeAll();

    // The cells in the order they were added, with their results once computed
    // (Empty before). A text result's view lives as long as this object.
    std::size_t size() const { return m_entries.size(); }
    int sheet(std::size_t position) const { return m_entries[position].sheet; }
    int row(std::size_t position) const { return m_entries[position].row; }
    int column(std::size_t position) const { return m_entries[position].column; }
    CellValue value(std::size_t position) const;
    // The computed result of the formula in that cell; nothing when no formula was
    // added there or it is not computed yet.
    std::optional<CellValue> find(int sheet, int row, int column) const;
    // The formula as the cell holds it: a shared cell's text is the master's
    // moved to it.
    std::string formulaText(std::size_t position) const;

private:
    struct Parsed {
        Formula formula;
        int row = 1; // the cell it was parsed for
        int column = 0;
        std::vector<int> sheets;
        bool sheetsResolved = false;
    };
    enum class State : std::uint8_t { Waiting, Active, Done };
    // Kept small and trivially copyable: a price list holds one per row.
    struct Entry {
        int sheet = 0;
        int row = 1;
        int column = 0;
        int rowOffset = 0; // from the cell the parse was made for
        int columnOffset = 0;
        int group = -1;    // a shared cell waiting for its master
        Parsed *parsed = nullptr; // null until prepared, for a shared cell or one on demand
        double number = 0;
        std::uint32_t text = 0; // once Done into m_texts; before, for a cell on demand, into m_unparsed
        ValueKind kind = ValueKind::Empty;
        FormulaErrorValue error = FormulaErrorValue::Value;
        bool boolean = false;
        State state = State::Waiting;
    };
    struct Master {
        Parsed *parsed = nullptr; // null while its text waits in m_unparsed
        int row = 1;
        int column = 0;
        int rowOffset = 0;
        int columnOffset = 0;
        std::uint32_t text = 0;
    };
    // The text of a cell on demand, kept until it is needed; with a refusal for
    // a cell that cannot be computed whatever it holds.
    struct Unparsed {
        std::string text;
        std::string refusal;
    };
    struct Frame {
        std::uint32_t id;
        std::size_t begin; // its dependencies in m_pending
        std::size_t next;
        std::size_t end;
    };
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct AreaHash {
        std::size_t operator()(const FormulaArea &area) const;
    };
    struct AreaEqual {
        bool operator()(const FormulaArea &a, const FormulaArea &b) const;
    };
    using ParseMap = std::unordered_map<std::string, Parsed *, TextHash, std::equal_to<>>;

    int findSheet(std::string_view name) const override;
    CellValue cellValue(int sheet, int row, int column) const override;
    CellExtent usedExtent(int sheet) const override;

    // The cell index: open addressing over huge-page memory, behind a bitmap of
    // the columns that hold formula cells at all.
    bool mayHoldFormula(int sheet, int column) const;
    std::uint32_t findEntry(int sheet, int row, int column) const; // NoEntry when absent
    void insertSlot(std::uint32_t id);
    void indexLastEntry();
    static constexpr std::uint32_t NoEntry = ~std::uint32_t(0);

    void add(const Entry &entry);
    Entry placed(int sheet, int row, int column, std::string_view text);
    Entry unparsed(int sheet, int row, int column, std::string_view text, std::string_view refusal);
    [[noreturn]] void refuse(const Entry &entry, const std::string &reason) const;
    bool isOnDemand(int sheet) const;
    void prepare(std::uint32_t id);
    void sortForRanges();
    void compute(std::uint32_t start);
    void collectDependencies(std::uint32_t id);
    void store(Entry &entry, FormulaValue value);

    const FormulaCellSource &m_source;
    memory::ChunkedArray<Entry> m_entries;
    std::optional<memory::HugeBlock> m_slots;
    std::size_t m_slotCount = 0; // a power of two, or 0
    std::vector<std::bitset<FormulaMaxColumns>> m_formulaColumns; // by sheet
    std::vector<std::string> m_texts; // text results
    std::vector<std::unique_ptr<Parsed>> m_parses;
    ParseMap m_byText;
    ParseMap m_byRelativeKey;
    ParseMap m_byScannedKey; // keys read from the text, each checked against its parse
    Formula m_scratch; // each text is parsed here first; kept only when new
    std::string m_key;
    std::string m_scannedKey;
    std::string m_lastScannedKey; // the last key found, and its parse
    Parsed *m_lastScanned = nullptr;
    std::unordered_map<std::uint64_t, Master> m_masters; // by sheet and group
    std::vector<CellExtent> m_extents;                    // of the formula cells, by sheet
    std::vector<bool> m_onDemand;                         // by sheet
    std::vector<Unparsed> m_unparsed;
    std::function<void(int)> m_sheetNeeded;

    // The cells sorted by sheet, column and row, made when a range is first met.
    std::vector<std::uint32_t> m_sorted;
    bool m_sortedValid = false;
    // Ranges whose formula cells are all computed.
    std::unordered_map<FormulaArea, bool, AreaHash, AreaEqual> m_readyAreas;

    std::vector<Frame> m_frames;
    std::vector<std::uint32_t> m_pending;
    std::vector<FormulaArea> m_areas;
};

} // namespace xlsx
