// One memfd per process, rewritten for every input, so that a run costs no file
// system work beyond what the reader itself does.
#include "workbookinput.h"

#include "dispatch.h"
#include "utf8.h"
#include "workbookfile.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

namespace {

// The first call creates the file and later calls return the same path. The descriptor is never
// closed, because the path is valid only while it stays open. A failure aborts, so that a broken
// environment is not mistaken for a refused input.
const std::string &inputPath()
{
    static const std::string path = [] {
        const int descriptor = ::memfd_create("fuzz-input.xlsx", MFD_CLOEXEC);
        if (descriptor < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return "/proc/self/fd/" + std::to_string(descriptor);
    }();
    return path;
}

void writeInput(std::string_view bytes)
{
    const std::string &path = inputPath();
    // The path is the only record of the descriptor: "/proc/self/fd/5" gives 5. A change to the
    // path's form must keep the number last.
    const int descriptor = std::stoi(path.substr(path.rfind('/') + 1));
    // Emptying the file first keeps a short input from inheriting the tail of a longer one: 40
    // bytes after 100 would otherwise leave 60 old bytes at the end.
    if (::ftruncate(descriptor, 0) != 0) {
        std::perror("ftruncate");
        std::abort();
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may be partial, so the loop goes on from the bytes already written. A count of
        // zero aborts too, as it would otherwise loop forever.
        const ssize_t count = ::pwrite(descriptor, bytes.data() + written, bytes.size() - written, off_t(written));
        if (count <= 0) {
            std::perror("pwrite");
            std::abort();
        }
        written += std::size_t(count);
    }
}

// With ORDERGRID_FUZZ_VERBOSE set, refusals are printed: for looking at what a
// corpus reaches, not for fuzzing.
void reportRefusal(const std::exception &error)
{
    // The environment is read once, at the first refusal; setting the variable later has no
    // effect.
    static const bool verbose = std::getenv("ORDERGRID_FUZZ_VERBOSE") != nullptr;
    if (!verbose)
        return;
    if (const auto *dispatch = dynamic_cast<const automation::DispatchException *>(&error)) {
        std::string text;
        // Each UTF-16 unit outside ASCII prints as one question mark, so a surrogate pair gives
        // two.
        for (const char16_t unit : dispatch->description)
            text += unit < 0x80 ? char(unit) : '?';
        std::fprintf(stderr, "refused: %s\n", text.c_str());
        return;
    }
    std::fprintf(stderr, "refused: %s\n", error.what());
}

} // namespace

void readWorkbook(std::string_view bytes)
{
    writeInput(bytes);
    // Declared outside the try block so that only the opening counts as a possible refusal. An
    // exception from the reads further down is not caught here.
    std::unique_ptr<xlsx::WorkbookFile> workbook;
    try {
        workbook = xlsx::WorkbookFile::open(inputPath());
    } catch (const std::exception &error) {
        reportRefusal(error); // refused: what the reader is for
        return;
    }
    const std::uint32_t firstRow = workbook->firstRow();
    const std::uint32_t rowCount = workbook->rowCount();
    const std::uint32_t firstColumn = workbook->firstColumn();
    const std::uint32_t columnCount = workbook->columnCount();
    // The sums are widened to 64 bits because first row 4294967295 with 2 rows would wrap to 0 in
    // 32 bits and pass. First row 1 with 1048576 rows is just allowed, first row 2 with as many is
    // not. Passing this also means that the row loop's 32-bit end cannot overflow.
    if (rowCount == 0 || columnCount == 0 || firstRow == 0 || firstColumn == 0
        || std::uint64_t(firstRow) + rowCount - 1 > 1048576 || std::uint64_t(firstColumn) + columnCount - 1 > 16384) {
        std::fprintf(stderr, "used range out of the sheet's limits: first row %u, %u rows, first column %u, %u columns\n",
                     firstRow, rowCount, firstColumn, columnCount);
        std::abort();
    }
    // Both separator sets, alternating by row, so that both reach every format.
    const xlsx::Separators separators[] = {{u'.', u','}, {u',', u'.'}};
    std::u16string text;
    for (std::uint32_t row = firstRow; row < firstRow + rowCount; ++row) {
        // Columns A and B are read whatever the used range covers, so cells outside it are asked
        // for as well.
        for (std::uint32_t column = 1; column <= 2; ++column) {
            text.clear();
            // Odd rows take the decimal comma, even rows the decimal point. The converted text is
            // discarded; it is made only to run the conversion.
            xlsx::appendUtf16Lossy(workbook->displayedText(row, column, separators[row % 2]), text);
        }
    }
}

// Each s value is a zero-based index into the cellXfs of the styles, and each t="s" value one into
// the shared strings. The indices in use run up to 8 and 3, so the two parts below must keep at
// least 9 formats and 4 strings, in the same order.
const char *const FixedSheet =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>2.49</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"B2\" s=\"2\"><v>45123.75</v></c></row>"
    "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>2</v></c><c r=\"B3\" s=\"3\"><v>-1234.5678</v></c></row>"
    "<row r=\"4\"><c r=\"A4\" t=\"s\"><v>3</v></c><c r=\"B4\" s=\"4\"><v>0.125</v></c></row>"
    "<row r=\"5\"><c r=\"A5\" t=\"inlineStr\"><is><t>Inline</t></is></c><c r=\"B5\" s=\"5\"><v>1E+20</v></c></row>"
    "<row r=\"6\"><c r=\"A6\" s=\"6\"><v>0</v></c><c r=\"B6\" s=\"7\"><v>60</v></c></row>"
    "<row r=\"7\"><c r=\"A7\" t=\"b\"><v>1</v></c><c r=\"B7\" t=\"e\"><v>#N/A</v></c></row>"
    "<row r=\"8\"><c r=\"A8\" t=\"str\"><f>A1</f><v>Formula</v></c><c r=\"B8\" s=\"8\"><v>-0.5</v></c></row>"
    "</sheetData></worksheet>";

// Beyond plain text, the strings cover an entity, preserved outer blanks, a text split over two
// runs, an _x000D_ escape and a phonetic run.
const char *const FixedStrings =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"4\" uniqueCount=\"4\">"
    "<si><t>Apples</t></si><si><t xml:space=\"preserve\"> Bread &amp; butter </t></si>"
    "<si><r><rPr><b/></rPr><t>Rich</t></r><r><t> text</t></r></si>"
    "<si><t>Tea_x000D_</t><rPh sb=\"0\" eb=\"1\"><t>ti</t></rPh></si></sst>";

// Cells reach a format through two steps: B2 has s="2", the third xf, which names format 165, a
// date with time, so the .75 of its value is 18:00. The ids 0, 2, 11, 14 and 46 have no numFmt
// here and rely on the reader's built-in formats.
const char *const FixedStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<numFmts count=\"4\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"0.00%;[Red]-0.00%;&quot;zero&quot;\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"# ?/?\"/></numFmts>"
    "<cellXfs count=\"9\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
    "<xf numFmtId=\"167\"/><xf numFmtId=\"11\"/><xf numFmtId=\"14\"/><xf numFmtId=\"46\"/><xf numFmtId=\"2\"/>"
    "</cellXfs></styleSheet>";

} // namespace fuzzing
