// Opening a workbook: the package's relationships lead to the workbook part, its
// first sheet, the shared strings and the styles. The two large parts are
// inflated and scanned side by side: large strings on a thread of their own, a
// large sheet inflated on another while this thread scans it. Small parts are
// read one after the other on this thread: starting a thread would cost more
// than it saves.
#include "workbookfile.h"

#include "cellname.h"

#include "isodate.h"
#include "packageparts.h"
#include "readahead.h"
#include "readerror.h"
#include "utf8.h"
#include "workbookformulas.h"
#include "ziparchive.h"

#include <exception>
#include <thread>

namespace xlsx {

namespace {

// The stated size from which a part is inflated on a thread of its own.
constexpr std::uint64_t ReadAheadFrom = std::uint64_t(4) << 20;

std::vector<NumberFormat> formatsOf(const StylesPart &styles)
{
    std::vector<NumberFormat> formats;
    formats.reserve(styles.cellFormatIds.size());
    // Cells sharing a format id share the compiled format.
    std::map<int, NumberFormat> compiled;
    for (const int id : styles.cellFormatIds) {
        auto found = compiled.find(id);
        if (found == compiled.end()) {
            const auto custom = styles.customFormats.find(id);
            const NumberFormat format = custom != styles.customFormats.end() ? NumberFormat::compile(custom->second)
                                                                            : NumberFormat::builtin(id);
            found = compiled.emplace(id, format).first;
        }
        formats.push_back(found->second);
    }
    return formats;
}

// Shared-string indexes against the table, and date cells against the workbook's
// date system (a sheet may be read before the workbook part says which it uses).
void checkCells(std::string_view path, std::string_view part, const SheetCells &cells, std::size_t stringCount,
                bool date1904)
{
    if (!cells.mayFailChecks(stringCount))
        return;
    cells.forEach([&](const Cell &cell) {
        if (cell.kind() == Cell::Kind::SharedString && cell.index() >= stringCount)
            raisePartError(path, part,
                           "refers to shared string " + std::to_string(cell.index()) + ", but the table holds "
                               + std::to_string(stringCount) + (stringCount == 1 ? " string" : " strings"));
        double serial = 0;
        if (cell.kind() == Cell::Kind::Date && !serialOfIsoMoment(cell.number(), date1904, serial))
            raisePartError(path, part,
                           "holds in cell " + cellName(cell.row(), cell.column()) + " a date before 1904-01-01, which the workbook's "
                               "1904 date system cannot hold");
    }, {Cell::Kind::SharedString, Cell::Kind::Date});
}

// A sheet a formula refers to, read whole; its formulas are computed as the
// first sheet's are.
LoadedSheet readOtherSheet(const ZipArchive &archive, const std::vector<Relationship> &relationships,
                           const WorkbookPart &workbookPart, std::size_t position, std::size_t stringCount)
{
    const WorkbookSheet &listed = workbookPart.sheets[position];
    const Relationship *sheet = nullptr;
    for (const auto &relationship : relationships)
        if (relationship.id == listed.relationship)
            sheet = &relationship;
    if (!sheet || sheet->isExternal)
        raiseReadError(archive.path(), "the sheet '" + listed.name + "', which a formula refers to, has no part");
    if (!std::string_view(sheet->type).ends_with("/worksheet"))
        raiseReadError(archive.path(),
                       "the sheet '" + listed.name + "', which a formula refers to, is not a worksheet");
    const ZipArchive::Entry *entry = archive.find(sheet->target);
    if (!entry)
        raiseReadError(archive.path(), "the worksheet part '" + sheet->target + "' is missing");
    LoadedSheet loaded;
    loaded.part = entry->name;
    EntryStream stream(archive, *entry);
    loaded.cells = SheetCells::read(stream, workbookPart.fullCalculationOnLoad);
    stream.readToEnd();
    checkCells(archive.path(), entry->name, loaded.cells, stringCount, workbookPart.date1904);
    return loaded;
}

} // namespace

std::unique_ptr<WorkbookFile> WorkbookFile::open(const std::string &path)
{
    const ZipArchive archive(path);
    const auto packageRelationships = readRelationships(archive, "");
    const Relationship *document = findRelationship(packageRelationships, "officeDocument");
    if (!document || document->isExternal)
        raiseReadError(path, "the package names no workbook part (in '_rels/.rels')");
    const ZipArchive::Entry *workbookEntry = archive.find(document->target);
    if (!workbookEntry)
        raiseReadError(path, "the workbook part '" + document->target + "' is missing");
    const WorkbookPart workbookPart = readWorkbookPart(archive, *workbookEntry);
    if (workbookPart.firstSheetRelationship.empty())
        raisePartError(path, workbookEntry->name, "lists no sheet");

    const auto relationships = readRelationships(archive, document->target);
    const Relationship *sheet = nullptr;
    for (const auto &relationship : relationships)
        if (relationship.id == workbookPart.firstSheetRelationship)
            sheet = &relationship;
    if (!sheet || sheet->isExternal)
        raisePartError(path, workbookEntry->name,
                       "names the sheet relationship '" + workbookPart.firstSheetRelationship
                           + "', which its relationships do not hold");
    if (!std::string_view(sheet->type).ends_with("/worksheet"))
        raiseReadError(path, "the first sheet '" + workbookPart.firstSheetName + "' is not a worksheet");
    const ZipArchive::Entry *sheetEntry = archive.find(sheet->target);
    if (!sheetEntry)
        raiseReadError(path, "the worksheet part '" + sheet->target + "' is missing");

    // Shared strings and styles are optional: absent means none.
    const ZipArchive::Entry *stringsEntry = nullptr;
    if (const Relationship *strings = findRelationship(relationships, "sharedStrings"); strings && !strings->isExternal)
        stringsEntry = archive.find(strings->target);
    StylesPart styles;
    if (const Relationship *stylesRelationship = findRelationship(relationships, "styles");
        stylesRelationship && !stylesRelationship->isExternal) {
        if (const ZipArchive::Entry *stylesEntry = archive.find(stylesRelationship->target))
            styles = readStylesPart(archive, *stylesEntry);
    }

    std::unique_ptr<WorkbookFile> workbook(new WorkbookFile);
    workbook->m_date1904 = workbookPart.date1904;
    workbook->m_formats = formatsOf(styles);

    // A failure of the strings is raised before one of the sheet, whichever way
    // they were read.
    std::exception_ptr stringsFailure;
    const auto readStrings = [&] {
        try {
            EntryStream input(archive, *stringsEntry);
            workbook->m_strings = SharedStrings::read(input);
            input.readToEnd();
        } catch (...) {
            stringsFailure = std::current_exception();
        }
    };
    std::thread stringsReader;
    if (stringsEntry) {
        if (stringsEntry->size >= ReadAheadFrom)
            stringsReader = std::thread(readStrings);
        else
            readStrings();
    }
    std::exception_ptr sheetFailure;
    try {
        // A large sheet is inflated on a thread of its own while this one scans
        // it. The stated sizes only choose the way: the streams check them.
        EntryStream stream(archive, *sheetEntry);
        if (sheetEntry->size < ReadAheadFrom) {
            workbook->m_cells = SheetCells::read(stream, workbookPart.fullCalculationOnLoad);
        } else {
            ReadAhead input(stream);
            workbook->m_cells = SheetCells::read(input, workbookPart.fullCalculationOnLoad);
            input.readToEnd();
        }
        // Read to the end, so that the part's checksum is checked.
        stream.readToEnd();
    } catch (...) {
        sheetFailure = std::current_exception();
    }
    if (stringsReader.joinable())
        stringsReader.join();
    if (stringsFailure)
        std::rethrow_exception(stringsFailure);
    if (sheetFailure)
        std::rethrow_exception(sheetFailure);

    const std::size_t stringCount = workbook->m_strings.size();
    checkCells(path, sheetEntry->name, workbook->m_cells, stringCount, workbook->m_date1904);
    if (workbook->m_cells.formulas().size() > 0) {
        LoadedSheet first{std::move(workbook->m_cells), sheetEntry->name};
        computeFormulas(path, workbookPart.sheets, first, workbook->m_strings, workbook->m_date1904,
                        [&](std::size_t position) {
                            return readOtherSheet(archive, relationships, workbookPart, position, stringCount);
                        });
        workbook->m_cells = std::move(first.cells);
    }
    return workbook;
}

std::uint32_t WorkbookFile::firstRow() const { return m_cells.lastRow() == 0 ? 1 : m_cells.firstRow(); }

std::uint32_t WorkbookFile::rowCount() const
{
    return m_cells.lastRow() == 0 ? 1 : m_cells.lastRow() - m_cells.firstRow() + 1;
}

std::uint32_t WorkbookFile::firstColumn() const { return m_cells.lastRow() == 0 ? 1 : m_cells.firstColumn() + 1; }

std::uint32_t WorkbookFile::columnCount() const
{
    return m_cells.lastRow() == 0 ? 1 : m_cells.lastColumn() - m_cells.firstColumn() + 1;
}

std::string_view WorkbookFile::displayedText(std::uint32_t row, std::uint32_t column,
                                            const Separators &separators) const
{
    if (column == 0)
        return {};
    const std::optional<Cell> cell = m_cells.find(row, column - 1);
    if (!cell)
        return {};
    const NumberFormat *format = cell->style() < m_formats.size() ? &m_formats[cell->style()] : nullptr;
    const auto shownString = [&](std::string_view text) -> std::string_view {
        if (!format || !format->hasTextSection())
            return text;
        m_scratch.clear();
        format->formatText(text, m_scratch);
        return m_scratch;
    };
    const auto shownNumber = [&](double number) -> std::string_view {
        m_scratch.clear();
        if (format)
            format->format(number, separators, m_date1904, m_scratch);
        else
            formatGeneral(number, separators, m_scratch);
        return m_scratch;
    };
    switch (cell->kind()) {
    case Cell::Kind::Blank:
        return {};
    case Cell::Kind::SharedString:
        return shownString(m_strings.at(cell->index()));
    case Cell::Kind::Text:
        return shownString(m_cells.text(cell->index()));
    case Cell::Kind::Error:
        return m_cells.text(cell->index());
    case Cell::Kind::Boolean:
        return cell->index() ? "TRUE" : "FALSE";
    case Cell::Kind::Number:
        return shownNumber(cell->number());
    case Cell::Kind::Date: {
        double serial = 0;
        serialOfIsoMoment(cell->number(), m_date1904, serial); // checked when the workbook was opened
        return shownNumber(serial);
    }
    }
    return {};
}

} // namespace xlsx
