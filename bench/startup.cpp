// Start-up on large workbooks: the work the program does before its window shows
// (create the server, open the workbook, find the sheet and its used rows, read
// every name through "Cells" and "Text") against the floor of only inflating the
// sheet and shared-strings parts (without the CRC-32 check the reader makes; the
// floor with it is measured alongside). Each start-up runs in a fresh child
// process so its peak memory is its own. A price list whose prices are formulas
// over a cost column, as libxlsxwriter writes them (every result to be computed on
// load), is timed against the same list with the prices as plain values.
//
//   bench_startup              writes the workbooks, runs both sides, prints ratios
//   bench_startup --run PATH   one start-up; prints "seconds peak_kb items"
//   bench_startup --write PATH ROWS   only writes a workbook
//   bench_startup --write-prices PATH ROWS   only writes the price list with formulas
//   bench_startup --formulas   only the price list with formulas against values
#include "automationobject.h"
#include "spreadsheetserver.h"
#include "benchsupport.h"

#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void writeWorkbook(const std::string &path, int rows)
{
    lxw_workbook *workbook = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    for (int row = 0; row < rows; ++row) {
        const std::string name = "Item " + std::to_string(row + 1) + " of the list";
        worksheet_write_string(sheet, lxw_row_t(row), 0, name.c_str(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(row), 1, 0.5 + (row % 1000) * 1.25, nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Names in A, prices in B, costs in C; the prices are ROUND(C{n}*1.19,2) or
// the values that formula gives.
void writePriceList(const std::string &path, int rows, bool formulas)
{
    lxw_workbook *workbook = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    for (int row = 0; row < rows; ++row) {
        const std::string name = "Item " + std::to_string(row + 1) + " of the list";
        const double cost = 0.5 + (row % 1000) * 1.25;
        worksheet_write_string(sheet, lxw_row_t(row), 0, name.c_str(), nullptr);
        if (formulas) {
            const std::string formula = "=ROUND(C" + std::to_string(row + 1) + "*1.19,2)";
            worksheet_write_formula(sheet, lxw_row_t(row), 1, formula.c_str(), nullptr);
        } else {
            worksheet_write_number(sheet, lxw_row_t(row), 1, std::round(cost * 1.19 * 100) / 100, nullptr);
        }
        worksheet_write_number(sheet, lxw_row_t(row), 2, cost, nullptr);
    }
    if (workbook_close(workbook) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// One start-up, as the program makes its calls.
int runStartup(const char *path)
{
    automation::initialize();
    registerSpreadsheetServer();
    const auto start = Clock::now();
    int items = 0;
    {
        AutomationObject excel = CreateOleObject("Excel.Application");
        excel.call("WorkBooks").call("Open", {QString::fromUtf8(path)});
        const double openSeconds = secondsSince(start);
        excel.call("WorkBooks").get("item", {1}).call("Activate");
        const AutomationObject sheet = excel.call("WorkBooks").get("item", {1}).call("Sheets").get("item", {1});
        const int lastRow = sheet.call("UsedRange").call("Row").toInt()
                            + sheet.call("UsedRange").call("Rows").call("Count").toInt() - 1;
        // Each name is taken as the program takes it; where the program keeps them
        // (the picker's item store) is measured by bench_picker.
        qsizetype characters = 0;
        for (int i = 1; i <= lastRow; ++i) {
            characters += sheet.get("Cells", {i, 1}).call("Text").toText().size();
            ++items;
        }
        // A price left at the 0 libxlsxwriter stores would be a wrong quote.
        const QString lastPrice = sheet.get("Cells", {lastRow, 2}).call("Text").toText();
        if (characters == 0 || lastPrice == u"0")
            items = 0;
        const double seconds = secondsSince(start);
        std::printf("%.6f %ld %d\n", seconds, bench::peakResidentKilobytes(), items);
        std::fprintf(stderr, "open %.3f s, reading the names %.3f s\n", openSeconds, seconds - openSeconds);
        std::fflush(stdout);
        excel.get("Workbooks", {1}).call("Close");
    }
    unregisterSpreadsheetServer();
    automation::uninitialize();
    return items > 0 ? 0 : 1;
}

struct ChildResult {
    double seconds = 0;
    long peakKb = 0;
    int items = 0;
};

ChildResult startupInChild(const std::string &self, const std::string &path)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        std::exit(1);
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], 1);
        close(pipeEnds[0]);
        execl(self.c_str(), self.c_str(), "--run", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    char chunk[256];
    ssize_t got;
    while ((got = read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ChildResult result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0
        || std::sscanf(output.c_str(), "%lf %ld %d", &result.seconds, &result.peakKb, &result.items) != 3) {
        std::fprintf(stderr, "start-up run failed: %s\n", output.c_str());
        std::exit(1);
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--run") == 0)
        return runStartup(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--write") == 0) {
        writeWorkbook(argv[2], std::atoi(argv[3]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--write-prices") == 0) {
        writePriceList(argv[2], std::atoi(argv[3]), true);
        return 0;
    }

    const std::string self = "/proc/self/exe";
    char selfPath[4096];
    const ssize_t length = readlink(self.c_str(), selfPath, sizeof selfPath - 1);
    if (length <= 0)
        return 1;
    selfPath[length] = '\0';

    QTemporaryDir directory;
    const bool onlyFormulas = argc == 2 && std::strcmp(argv[1], "--formulas") == 0;
    // Prices as formulas against the same prices as values, in one run; first, so
    // that the start-up line at 1,048,576 rows stays the last.
    const int formulaRows = 100000;
    const std::string formulaPath = directory.path().toStdString() + "/formulas.xlsx";
    const std::string valuePath = directory.path().toStdString() + "/values.xlsx";
    writePriceList(formulaPath, formulaRows, true);
    writePriceList(valuePath, formulaRows, false);
    std::vector<double> formulaStartups, valueStartups;
    for (int round = 0; round < 7; ++round) {
        for (const auto &[path, startups] : {std::pair{&formulaPath, &formulaStartups}, {&valuePath, &valueStartups}}) {
            const ChildResult result = startupInChild(selfPath, *path);
            if (result.items != formulaRows) {
                std::fprintf(stderr, "read %d items of %d in %s\n", result.items, formulaRows, path->c_str());
                return 1;
            }
            startups->push_back(result.seconds);
        }
    }
    const double formulaStartup = bench::median(formulaStartups), valueStartup = bench::median(valueStartups);
    std::printf("detail formulas rows=%d formulas_s=%.4f values_s=%.4f\n", formulaRows, formulaStartup, valueStartup);
    std::printf("formulas rows=%d ratio=%.2f\n", formulaRows, formulaStartup / valueStartup);
    std::fflush(stdout);
    if (onlyFormulas)
        return 0;

    for (const int rows : {1000, 100000, 1048576}) {
        const std::string path = directory.path().toStdString() + "/items" + std::to_string(rows) + ".xlsx";
        writeWorkbook(path, rows);
        const int rounds = rows >= 1000000 ? 5 : 9;
        std::vector<double> floors, checkedFloors, zlibCheckedFloors, startups;
        long peakKb = 0;
        for (int round = 0; round < rounds; ++round) {
            floors.push_back(bench::inflateFloorSeconds(path));
            checkedFloors.push_back(bench::inflateFloorSeconds(path, bench::Checksum::Reader));
            zlibCheckedFloors.push_back(bench::inflateFloorSeconds(path, bench::Checksum::Zlib));
            const ChildResult result = startupInChild(selfPath, path);
            if (result.items != rows) {
                std::fprintf(stderr, "read %d items of %d\n", result.items, rows);
                return 1;
            }
            startups.push_back(result.seconds);
            peakKb = std::max(peakKb, result.peakKb);
        }
        const double floor = bench::median(floors), startup = bench::median(startups);
        const double checkedFloor = bench::median(checkedFloors);
        const double zlibCheckedFloor = bench::median(zlibCheckedFloors);
        std::printf("detail rows=%d floor_s=%.4f floor_crc_s=%.4f startup_s=%.4f\n", rows, floor, checkedFloor,
                    startup);
        // What summing every inflated byte with CRC-32 adds to inflating alone,
        // the reader's way and with zlib's table-driven loop.
        std::printf("crc rows=%d cost_ratio=%.3f zlib_cost_ratio=%.3f\n", rows, checkedFloor / floor,
                    zlibCheckedFloor / floor);
        std::printf("startup rows=%d ratio=%.2f peak_mb=%.0f\n", rows, startup / floor, double(peakKb) / 1024.0);
        std::fflush(stdout);
    }

    return 0;
}
