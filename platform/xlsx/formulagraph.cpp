// Dependency order by an explicit stack: a cell's frame walks the formula cells
// its references reach and pushes each one not yet computed; a cell met again
// while its own frame is open closes a cycle. Ranges already seen complete are
// remembered, so a whole-column reference repeated in every row is walked once.
#include "formulagraph.h"

#include "formulaerror.h"

#include <algorithm>
#include <tuple>
#include <type_traits>

namespace xlsx {
namespace {

// The sheet fills the upper 32 bits and the group the lower ones: sheet 2, group 5 gives
// 0x0000000200000005. Both go through a 32-bit unsigned type first, so a negative group cannot
// spread its sign bits over the sheet half.
std::uint64_t masterKey(int sheet, int group)
{
    return std::uint64_t(std::uint32_t(sheet)) << 32 | std::uint32_t(group);
}

// Neighbouring cells land in nearby slots, so walking a column stays in cache.
std::size_t slotOf(int sheet, int row, int column, std::size_t mask)
{
    return (std::size_t(row) * 31 + std::size_t(column) + std::size_t(sheet) * 0x9E3779B1u) & mask;
}

} // namespace

FormulaCells::FormulaCells(const FormulaCellSource &source)
    : m_source(source)
{
}

FormulaCells::~FormulaCells() = default;

bool FormulaCells::mayHoldFormula(int sheet, int column) const
{
    // A negative sheet turns into a huge index here and is answered with false. The column is not
    // checked, so callers must keep it within 0 and FormulaMaxColumns - 1.
    if (std::size_t(sheet) >= m_formulaColumns.size())
        return false;
    return m_formulaColumns[std::size_t(sheet)][std::size_t(column)];
}

// A slot holds an entry's position plus one; 0 is free (the memory comes zeroed).
std::uint32_t FormulaCells::findEntry(int sheet, int row, int column) const
{
    // With no slots there is no block to read and the mask below would wrap to all ones. The
    // column bitmap answers most misses in columns of constants without touching the slots.
    if (m_slotCount == 0 || !mayHoldFormula(sheet, column))
        return NoEntry;
    const auto *slots = static_cast<const std::uint32_t *>(m_slots->data());
    const std::size_t mask = m_slotCount - 1;
    // The search has no counter: it ends because indexLastEntry keeps at least half of the slots
    // free. Slots are not emptied one by one, so the first free one proves that the cell is
    // absent.
    for (std::size_t i = slotOf(sheet, row, column, mask);; i = (i + 1) & mask) {
        if (slots[i] == 0)
            return NoEntry;
        const Entry &entry = m_entries[slots[i] - 1];
        if (entry.row == row && entry.column == column && entry.sheet == sheet)
            return slots[i] - 1;
    }
}

void FormulaCells::insertSlot(std::uint32_t id)
{
    // The entry must already be in m_entries, and its cell must not be indexed yet, since nothing
    // here looks for a duplicate. add() calls findEntry first for that reason.
    const Entry &entry = m_entries[id];
    auto *slots = static_cast<std::uint32_t *>(m_slots->data());
    const std::size_t mask = m_slotCount - 1;
    std::size_t i = slotOf(entry.sheet, entry.row, entry.column, mask);
    while (slots[i] != 0)
        i = (i + 1) & mask;
    slots[i] = id + 1;
}

void FormulaCells::indexLastEntry()
{
    const std::uint32_t id = std::uint32_t(m_entries.size() - 1);
    // Grows before the table would be more than half full: with 1024 slots, the 513th entry asks
    // for 1026 and doubles the table to 2048. The size has to stay a power of two, because the
    // mask is the size minus one.
    if ((std::size_t(id) + 1) * 2 > m_slotCount) {
        m_slotCount = std::max(memory::HugeBlockBytes / sizeof(std::uint32_t), m_slotCount * 2);
        m_slots.emplace(m_slotCount * sizeof(std::uint32_t));
        // The new block starts out empty and the mask has changed, so every earlier entry is
        // placed again. The newest one follows below, on both paths.
        for (std::uint32_t i = 0; i < id; ++i)
            insertSlot(i);
    }
    insertSlot(id);
}

std::size_t FormulaCells::AreaHash::operator()(const FormulaArea &area) const
{
    std::uint64_t hash = std::uint64_t(std::uint32_t(area.sheet)) * 0x9E3779B97F4A7C15ull;
    // Each part is mixed in before the multiplication, so the same numbers in another order give
    // another hash. The final shift brings high bits down, where a table that uses the low bits
    // can see them.
    for (const int part : {area.row1, area.column1, area.row2, area.column2})
        hash = (hash ^ std::uint32_t(part)) * 0x100000001B3ull;
    return std::size_t(hash ^ (hash >> 29));
}

bool FormulaCells::AreaEqual::operator()(const FormulaArea &a, const FormulaArea &b) const
{
    return std::tie(a.sheet, a.row1, a.column1, a.row2, a.column2)
        == std::tie(b.sheet, b.row1, b.column1, b.row2, b.column2);
}

void FormulaCells::refuse(const Entry &entry, const std::string &reason) const
{
    // The text stays empty for a cell that has no parse yet, such as a shared cell whose master is
    // absent; the position still names it.
    std::string text;
    if (entry.parsed)
        text = shiftedFormulaText(entry.parsed->formula, entry.rowOffset, entry.columnOffset);
    throw FormulaError(text, reason, entry.sheet, entry.row, entry.column);
}

FormulaCells::Entry FormulaCells::placed(int sheet, int row, int column, std::string_view text)
{
    Entry entry;
    entry.sheet = sheet;
    entry.row = row;
    entry.column = column;
    const auto sharing = [&](Parsed *parsed) {
        entry.parsed = parsed;
        // The offsets say how far relative references move. A parse made for D2 and reused in D5
        // gets a row offset of 3, so its C2 is read as C5.
        entry.rowOffset = row - parsed->row;
        entry.columnOffset = column - parsed->column;
        return entry;
    };
    // A script writes the same formula in every row, each with its own row
    // numbers: the key read from the text finds the one parse they share.
    m_scannedKey.clear();
    const bool scanned = scanRelativeFormulaKey(text, row, column, m_scannedKey);
    if (scanned) {
        // Most often the cell above had the same key.
        if (m_lastScanned && m_scannedKey == m_lastScannedKey)
            return sharing(m_lastScanned);
        if (const auto alike = m_byScannedKey.find(m_scannedKey); alike != m_byScannedKey.end()) {
            m_lastScanned = alike->second;
            m_lastScannedKey = m_scannedKey;
            return sharing(alike->second);
        }
    }
    if (const auto same = m_byText.find(text); same != m_byText.end()) {
        // The same text means the same cells wherever it stands.
        entry.parsed = same->second;
        // The offsets stay 0 here: the text already names the cells it means, so moving its
        // references by the distance between the two cells would read the wrong ones.
        return entry;
    }
    try {
        // The parser gets only the text, so its error is thrown again with the cell's position
        // added.
        parseFormulaInto(text, m_scratch);
    } catch (const FormulaError &error) {
        throw FormulaError(std::string(text), error.reason(), sheet, row, column);
    }
    m_key.clear();
    appendRelativeFormulaKey(m_scratch, row, column, m_key);
    // A scanned key stands for this parse only where it says the same as the
    // parsed one; otherwise later texts with that key are parsed in full.
    const bool scanAgrees = scanned && m_scannedKey == m_key;
    // Another text with the same relative form was parsed before, so the scratch parse is dropped.
    // Registering the scanned key lets the next row with this formula skip the parser altogether.
    if (const auto alike = m_byRelativeKey.find(m_key); alike != m_byRelativeKey.end()) {
        if (scanAgrees)
            m_byScannedKey.emplace(m_key, alike->second);
        return sharing(alike->second);
    }
    // Each parse is a heap object of its own, because entries, masters and the three maps hold
    // plain pointers to it that must survive the growth of m_parses.
    auto parsed = std::make_unique<Parsed>();
    parsed->formula = m_scratch;
    parsed->row = row;
    parsed->column = column;
    entry.parsed = parsed.get();
    m_byText.emplace(std::string(text), parsed.get());
    m_byRelativeKey.emplace(m_key, parsed.get());
    if (scanAgrees)
        m_byScannedKey.emplace(m_key, parsed.get());
    m_parses.push_back(std::move(parsed));
    return entry;
}

void FormulaCells::add(const Entry &entry)
{
    if (const std::uint32_t existing = findEntry(entry.sheet, entry.row, entry.column); existing != NoEntry) {
        // The replacement takes over the position and the slot of the earlier entry, so size() and
        // the order of adding do not change.
        m_entries[existing] = entry;
        return;
    }
    // Both per-sheet lists grow together, and sheets skipped over get an empty extent and an empty
    // bitmap.
    if (std::size_t(entry.sheet) >= m_extents.size()) {
        m_extents.resize(std::size_t(entry.sheet) + 1);
        m_formulaColumns.resize(std::size_t(entry.sheet) + 1);
    }
    CellExtent &extent = m_extents[std::size_t(entry.sheet)];
    extent.lastRow = std::max(extent.lastRow, entry.row);
    extent.lastColumn = std::max(extent.lastColumn, entry.column);
    // findEntry trusts this bit, so a cell indexed without it would not be found.
    m_formulaColumns[std::size_t(entry.sheet)][std::size_t(entry.column)] = true;
    m_entries.push_back(entry);
    indexLastEntry();
    // The next range makes sortForRanges run again, which also forgets the ranges seen complete:
    // one of them may now contain this new, uncomputed cell.
    m_sortedValid = false;
}

bool FormulaCells::isOnDemand(int sheet) const
{
    return std::size_t(sheet) < m_onDemand.size() && m_onDemand[std::size_t(sheet)];
}

void FormulaCells::computeOnDemand(int sheet)
{
    if (std::size_t(sheet) >= m_onDemand.size())
        m_onDemand.resize(std::size_t(sheet) + 1);
    m_onDemand[std::size_t(sheet)] = true;
}

void FormulaCells::setSheetNeeded(std::function<void(int)> sheetNeeded)
{
    m_sheetNeeded = std::move(sheetNeeded);
}

FormulaCells::Entry FormulaCells::unparsed(int sheet, int row, int column, std::string_view text,
                                           std::string_view refusal)
{
    Entry entry;
    entry.sheet = sheet;
    entry.row = row;
    entry.column = column;
    // The entry keeps an index rather than a pointer, since m_unparsed moves its elements as it
    // grows. A null parse marks the entry as waiting, and an empty refusal means that it can be
    // computed.
    entry.text = std::uint32_t(m_unparsed.size());
    m_unparsed.push_back(Unparsed{std::string(text), std::string(refusal)});
    return entry;
}

void FormulaCells::addFormula(int sheet, int row, int column, std::string_view text)
{
    add(isOnDemand(sheet) ? unparsed(sheet, row, column, text, {}) : placed(sheet, row, column, text));
}

void FormulaCells::addSharedFormula(int sheet, int row, int column, int group, std::string_view text)
{
    if (isOnDemand(sheet)) {
        const Entry entry = unparsed(sheet, row, column, text, {});
        // The master record and the master's own entry point to the same waiting text. That entry
        // has no group, so prepare() parses it like any other cell, whether or not a shared cell
        // came first.
        m_masters[masterKey(sheet, group)] = Master{nullptr, row, column, 0, 0, entry.text};
        add(entry);
        return;
    }
    const Entry entry = placed(sheet, row, column, text);
    m_masters[masterKey(sheet, group)] = Master{entry.parsed, row, column, entry.rowOffset, entry.columnOffset, 0};
    add(entry);
}

void FormulaCells::addSharedCell(int sheet, int row, int column, int group)
{
    Entry entry;
    entry.sheet = sheet;
    entry.row = row;
    entry.column = column;
    // The group must be 0 or more, since prepare() recognises a shared cell by that. The master is
    // looked up only there, which is why it may be added later.
    entry.group = group;
    add(entry);
}

void FormulaCells::addUncomputable(int sheet, int row, int column, std::string_view text, std::string_view reason)
{
    if (!isOnDemand(sheet))
        throw FormulaError(std::string(text), std::string(reason), sheet, row, column);
    add(unparsed(sheet, row, column, text, reason));
}

// Gives a shared cell its master's formula, parses the text of a cell on demand
// and resolves the sheet names, asking for any sheet not read yet.
void FormulaCells::prepare(std::uint32_t id)
{
    Entry &entry = m_entries[id];
    if (entry.group >= 0) {
        const auto found = m_masters.find(masterKey(entry.sheet, entry.group));
        if (found == m_masters.end())
            refuse(entry, "it belongs to the shared formula " + std::to_string(entry.group)
                              + ", but no cell of the sheet holds that formula's text");
        Master &master = found->second;
        // The first shared cell that needs an on-demand master parses its text for the master's
        // position; the rest of the group reuses the result.
        if (!master.parsed) {
            const Entry parsedMaster = placed(entry.sheet, master.row, master.column, m_unparsed[master.text].text);
            master.parsed = parsedMaster.parsed;
            master.rowOffset = parsedMaster.rowOffset;
            master.columnOffset = parsedMaster.columnOffset;
        }
        entry.parsed = master.parsed;
        // The master may itself borrow a parse made elsewhere. With a parse made for row 2, a
        // master in row 10 has offset 8, and a shared cell in row 12 gets 8 + 12 - 10 = 10, its
        // distance from row 2.
        entry.rowOffset = master.rowOffset + entry.row - master.row;
        entry.columnOffset = master.columnOffset + entry.column - master.column;
        // From here on the entry is an ordinary parsed one, and preparing it again would skip both
        // branches.
        entry.group = -1;
    } else if (!entry.parsed) {
        const Unparsed &waiting = m_unparsed[entry.text];
        if (!waiting.refusal.empty())
            throw FormulaError(waiting.text, waiting.refusal, entry.sheet, entry.row, entry.column);
        const Entry parsedEntry = placed(entry.sheet, entry.row, entry.column, waiting.text);
        entry.parsed = parsedEntry.parsed;
        entry.rowOffset = parsedEntry.rowOffset;
        entry.columnOffset = parsedEntry.columnOffset;
    }
    Parsed &parsed = *entry.parsed;
    if (parsed.sheetsResolved)
        return;
    try {
        parsed.sheets = resolveFormulaSheets(parsed.formula, m_source);
    } catch (const FormulaError &error) {
        refuse(entry, error.reason());
    }
    // Set before the callbacks, so cells they add cannot have this parse resolved again. Names are
    // resolved once per parse, not per cell, but several parses can name one sheet, so the
    // callback must accept the same index repeatedly.
    parsed.sheetsResolved = true;
    if (m_sheetNeeded) {
        for (const int sheet : parsed.sheets)
            m_sheetNeeded(sheet);
    }
}

void FormulaCells::sortForRanges()
{
    // Positions are sorted, not entries, because slots and frames refer to entries by position.
    // With the column ahead of the row, the part of a range within one column is one unbroken run.
    m_sorted.resize(m_entries.size());
    for (std::size_t i = 0; i < m_sorted.size(); ++i)
        m_sorted[i] = std::uint32_t(i);
    std::sort(m_sorted.begin(), m_sorted.end(), [this](std::uint32_t a, std::uint32_t b) {
        const Entry &x = m_entries[a];
        const Entry &y = m_entries[b];
        return std::tie(x.sheet, x.column, x.row) < std::tie(y.sheet, y.column, y.row);
    });
    m_readyAreas.clear();
    m_sortedValid = true;
}

void FormulaCells::computeAll()
{
    // Reading a sheet on demand adds cells as this runs.
    for (std::uint32_t id = 0; id < m_entries.size(); ++id) {
        // This reference is not used after compute(), which may add entries. They go to the end,
        // where the loop reaches them because it reads the size afresh each time.
        const Entry &entry = m_entries[id];
        if (entry.state != State::Done && !isOnDemand(entry.sheet))
            compute(id);
    }
}

// Appends to m_pending the formula cells the entry reads that are not computed.
void FormulaCells::collectDependencies(std::uint32_t id)
{
    const Entry &entry = m_entries[id];
    const FormulaPlace place{entry.sheet, entry.row, entry.column, entry.rowOffset, entry.columnOffset};
    m_areas.clear();
    collectFormulaAreas(entry.parsed->formula, place, entry.parsed->sheets, m_areas);
    for (const FormulaArea &area : m_areas) {
        // A single cell goes straight to the index, so formulas without ranges need no sorted
        // list. A cell not found there holds no added formula, and there is nothing to wait for.
        if (area.row1 == area.row2 && area.column1 == area.column2) {
            const std::uint32_t found = findEntry(area.sheet, area.row1, area.column1);
            if (found != NoEntry && m_entries[found].state != State::Done)
                m_pending.push_back(found);
            continue;
        }
        if (!m_sortedValid)
            sortForRanges();
        if (m_readyAreas.contains(area))
            continue;
        const std::size_t before = m_pending.size();
        const auto below = [this](std::uint32_t id, const std::tuple<int, int, int> &wanted) {
            const Entry &e = m_entries[id];
            return std::tuple(e.sheet, e.column, e.row) < wanted;
        };
        // For A2:C4 with formula cells A3, A9, C1 and C4, the walk takes A3, then A9 lies below
        // the area and sends it to B2. Column B has none, so it lands on C1, above the area, and
        // seeks C2, which leads to C4.
        auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), std::tuple(area.sheet, area.column1, area.row1),
                                   below);
        while (it != m_sorted.end()) {
            const Entry &cell = m_entries[*it];
            if (cell.sheet != area.sheet || cell.column > area.column2)
                break;
            if (cell.row > area.row2) {
                // On to the next column that holds formula cells.
                it = std::lower_bound(it, m_sorted.end(), std::tuple(area.sheet, cell.column + 1, area.row1), below);
                continue;
            }
            if (cell.row < area.row1) {
                // A column met after a column without formula cells starts above the area.
                it = std::lower_bound(it, m_sorted.end(), std::tuple(area.sheet, cell.column, area.row1), below);
                continue;
            }
            // Cells whose frames are open are pushed too; compute() needs to meet them to notice a
            // cycle.
            if (cell.state != State::Done)
                m_pending.push_back(*it);
            ++it;
        }
        // Nothing was pushed, so each formula cell in the range is done. A range that did push
        // something is not remembered yet and is walked again when next met.
        if (m_pending.size() == before)
            m_readyAreas.emplace(area, true);
    }
}

void FormulaCells::store(Entry &entry, FormulaValue value)
{
    static_assert(std::is_trivially_copyable_v<Entry>); // kept in memory::ChunkedArray
    entry.kind = value.kind;
    entry.number = value.number;
    entry.boolean = value.boolean;
    entry.error = value.error;
    if (value.kind == ValueKind::Text) {
        // Replaces the index into m_unparsed that an on-demand cell kept here; its parse is set by
        // now, so the waiting text is no longer looked up through the entry.
        entry.text = std::uint32_t(m_texts.size());
        m_texts.push_back(std::move(value.text));
    }
    entry.state = State::Done;
}

void FormulaCells::compute(std::uint32_t start)
{
    m_frames.clear();
    m_pending.clear();
    const auto open = [this](std::uint32_t id) {
        // Preparing comes first: it supplies the parse that the references are read from, and it
        // may add the cells of another sheet, which collectDependencies must already find.
        prepare(id);
        m_entries[id].state = State::Active;
        const std::size_t begin = m_pending.size();
        collectDependencies(id);
        m_frames.push_back(Frame{id, begin, begin, m_pending.size()});
    };
    open(start);
    while (!m_frames.empty()) {
        Frame &frame = m_frames.back();
        if (frame.next < frame.end) {
            // The position advances before open() is called, because pushing a frame can move
            // m_frames and leave this reference dangling. For the same reason the loop starts over
            // right after open().
            const std::uint32_t dependency = m_pending[frame.next++];
            const Entry &needed = m_entries[dependency];
            // A cell can be pushed by several frames, or twice by one formula, and may have been
            // computed since.
            if (needed.state == State::Done)
                continue;
            // If A1 reads B1 and B1 reads A1, opening A1 leads to opening B1, whose only
            // dependency A1 is still active, so A1 is refused.
            if (needed.state == State::Active)
                refuse(needed, "its value depends on itself, a circular reference");
            open(dependency);
            continue;
        }
        Entry &entry = m_entries[frame.id];
        const FormulaPlace place{entry.sheet, entry.row, entry.column, entry.rowOffset, entry.columnOffset};
        // The frame has no dependencies left to compute, so the evaluator, which reads cells
        // through this object, finds finished values.
        store(entry, evaluateFormula(entry.parsed->formula, place, entry.parsed->sheets, *this));
        // Drops this frame's dependencies from the top of the shared list; those of the frames
        // beneath start lower and stay. It must precede the pop, which destroys the frame.
        m_pending.resize(frame.begin);
        m_frames.pop_back();
    }
}

CellValue FormulaCells::value(std::size_t position) const
{
    const Entry &entry = m_entries[position];
    CellValue value;
    value.kind = entry.kind;
    value.number = entry.number;
    value.boolean = entry.boolean;
    value.error = entry.error;
    if (entry.kind == ValueKind::Text)
        value.text = m_texts[entry.text];
    return value;
}

std::optional<CellValue> FormulaCells::find(int sheet, int row, int column) const
{
    const std::uint32_t found = findEntry(sheet, row, column);
    // Unlike value(), which gives an Empty cell before the computation, this tells an uncomputed
    // formula apart from an empty result.
    if (found == NoEntry || m_entries[found].state != State::Done)
        return std::nullopt;
    return value(found);
}

std::string FormulaCells::formulaText(std::size_t position) const
{
    const Entry &entry = m_entries[position];
    // A cell on demand that nothing has read, or a shared cell not prepared yet, has no parse and
    // gives an empty string.
    if (!entry.parsed)
        return {};
    return shiftedFormulaText(entry.parsed->formula, entry.rowOffset, entry.columnOffset);
}

int FormulaCells::findSheet(std::string_view name) const
{
    return m_source.findSheet(name);
}

CellValue FormulaCells::cellValue(int sheet, int row, int column) const
{
    // An added formula hides whatever the source holds for the same cell, such as an older stored
    // result.
    const std::uint32_t found = findEntry(sheet, row, column);
    if (found != NoEntry)
        return value(found);
    return m_source.cellValue(sheet, row, column);
}

CellExtent FormulaCells::usedExtent(int sheet) const
{
    CellExtent extent = m_source.usedExtent(sheet);
    // Added formulas may lie beyond the source's cells: if the source ends at row 10 and a formula
    // stands in row 25, the last row is 25.
    if (std::size_t(sheet) < m_extents.size()) {
        extent.lastRow = std::max(extent.lastRow, m_extents[std::size_t(sheet)].lastRow);
        extent.lastColumn = std::max(extent.lastColumn, m_extents[std::size_t(sheet)].lastColumn);
    }
    return extent;
}

} // namespace xlsx
