// Start-up of the program on a workbook of 1,048,576 items, offscreen, timed from
// outside: from launching the process to its first idle moment with the window
// shown (bench_launch, the program with an idle probe, copied beside the
// workbook), printed as a ratio to the floor measured in the same run: inflating
// the workbook's sheet and string parts with zlib (with ISA-L, the reader's own
// inflater, alongside). Inside a process of its own it then opens
// the picker's list over a "Name" cell and types a three-letter prefix in it.
// On a list of 1,000 items the launch is compared with a minimal Qt program that
// shows a table (bench_minimaltable), launched the same way, turn about.
#include "widgetinput.h"

#include "automationobject.h"
#include "errorbox.h"
#include "numericsymbols.h"
#include "spreadsheetserver.h"
#include "unit1.h"
#include "benchsupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

void writeWorkbook(const QString &path, int rows)
{
    lxw_workbook *book = workbook_new(path.toUtf8().constData());
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    static const char *const words[] = {"Apple", "Butter", "Cheese", "Dates", "Eggs", "Flour", "Grapes", "Honey"};
    for (int i = 0; i < rows; ++i) {
        const std::string name = std::string(words[i % 8]) + " " + std::to_string(i + 1);
        worksheet_write_string(sheet, lxw_row_t(i), 0, name.c_str(), nullptr);
        worksheet_write_number(sheet, lxw_row_t(i), 1, 0.5 + (i % 10000) * 0.25, nullptr);
    }
    if (workbook_close(book) != LXW_NO_ERROR) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        std::exit(1);
    }
}


// One start-up in this process: prints "startup_s=S open_ms=X prefix_ms=Y peak_mb=M".
int runOnce(const QString &path, int rows)
{
    QElapsedTimer timer;
    timer.start();
    automation::initialize();
    registerSpreadsheetServer();
    readUserSettings();
    QStringList errors;
    setErrorBoxPresenter([&](const QString &, const QString &text) { errors << text; });
    SetProgramFilePathForTesting(QFileInfo(path).absolutePath() + QStringLiteral("/ordergrid"));

    auto *form = new TForm1;
    form->DoCreate();
    form->show();
    QApplication::processEvents();
    const double startup = double(timer.nsecsElapsed()) / 1e9;
    if (!errors.isEmpty() || form->ComboBox1->Items.Count() != rows) {
        std::fprintf(stderr, "start-up failed: %s\n", errors.join(QLatin1Char(' ')).toUtf8().constData());
        return 1;
    }
    widgetinput::showAndActivate(form);
    TStringGrid *grid = form->StringGrid1;
    // Current cell to Price, then the Name cell: the select-cell event opens the list.
    widgetinput::clickAt(grid->viewport(), grid->visualRect(grid->model()->index(0, 1)).center());
    timer.restart();
    widgetinput::clickAt(grid->viewport(), grid->visualRect(grid->model()->index(0, 0)).center());
    QApplication::processEvents();
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    if (!form->ComboBox1->DroppedDown()) {
        std::fprintf(stderr, "the list did not open\n");
        return 1;
    }
    form->ComboBox1->OnChange = nullptr; // time the search, not the row it would fill
    form->ComboBox1->OnExit = nullptr;
    timer.restart();
    widgetinput::typeText(form->ComboBox1, QStringLiteral("hon"));
    QApplication::processEvents();
    const double prefixMs = double(timer.nsecsElapsed()) / 1e6 / 3;
    if (form->ComboBox1->ItemIndex() != 7) {
        std::fprintf(stderr, "prefix search chose item %d\n", form->ComboBox1->ItemIndex());
        return 1;
    }
    std::printf("startup_s=%.4f open_ms=%.2f prefix_ms=%.3f peak_mb=%ld\n", startup, openMs, prefixMs,
                bench::peakResidentKilobytes() / 1024);
    delete form;
    ReleaseWorkbookState();
    unregisterSpreadsheetServer();
    automation::uninitialize();
    return 0;
}

struct Launch {
    double seconds = 0;
    long peakKb = 0;
};

// Launches a program offscreen and waits for its idle report; exits on a failure.
Launch launch(const QString &program)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    QByteArray out;
    while (!out.contains('\n') && child.waitForReadyRead(-1))
        out += child.readAllStandardOutput();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    child.waitForFinished(-1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^idle peak_kb=(\\d+)")).match(QString::fromUtf8(out));
    if (child.exitCode() != 0 || !m.hasMatch()) {
        std::fprintf(stderr, "%s did not reach an idle window: %s%s\n", program.toUtf8().constData(),
                     out.constData(), child.readAllStandardError().constData());
        std::exit(1);
    }
    return {seconds, m.captured(1).toLong()};
}

// The program copied into the workbook's folder, since it opens the workbook that
// lies beside its own file, with the modules it loads.
QString programBeside(const QString &workbook)
{
    const QString folder = QFileInfo(workbook).absolutePath();
    const QString copy = folder + QStringLiteral("/ordergrid");
    const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_launch");
    for (const auto &[from, to] : {std::pair{built, copy},
                                   std::pair{QStringLiteral(ORDERGRID_WINDOW_MODULE),
                                             folder + QStringLiteral("/ordergrid-window.so")},
                                   std::pair{QStringLiteral(ORDERGRID_IDLE_PROBE),
                                             folder + QStringLiteral("/bench-idleprobe.so")}}) {
        if (!QFile::exists(to) && !QFile::copy(from, to)) {
            std::fprintf(stderr, "cannot copy %s\n", from.toUtf8().constData());
            std::exit(1);
        }
    }
    return copy;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (argc == 4 && QByteArray(argv[1]) == "--run")
        return runOnce(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    const int rows = argc > 1 ? std::atoi(argv[1]) : 1048576;
    constexpr int SmallRows = 1000;
    constexpr int Runs = 7;
    // A small launch is short, and the machine's noise is not: launches here stall
    // now and then for some 10-15 ms, for either program.
    constexpr int SmallRuns = 41;

    // A small list against the minimal table, launched turn about.
    {
        QTemporaryDir directory;
        const QString path = directory.filePath(QStringLiteral("test.xlsx"));
        writeWorkbook(path, SmallRows);
        const QString program = programBeside(path);
        const QString minimal = QCoreApplication::applicationDirPath() + QStringLiteral("/bench_minimaltable");
        launch(program); // both binaries into the page cache
        launch(minimal);
        std::vector<double> ours, theirs;
        for (int run = 0; run < SmallRuns; ++run) {
            ours.push_back(launch(program).seconds);
            theirs.push_back(launch(minimal).seconds);
        }
        const double small = bench::median(ours), yardstick = bench::median(theirs);
        std::printf("launch to idle, %d items        %.3f s\n", SmallRows, small);
        std::printf("launch to idle, minimal table    %.3f s\n", yardstick);
        std::printf("launch rows=%d ratio_to_minimal_table=%.2f\n", SmallRows, small / yardstick);
    }

    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("test.xlsx"));
    writeWorkbook(path, rows);
    const QString program = programBeside(path);

    std::vector<double> floors, isalFloors, startups;
    long peakKb = 0;
    launch(program);
    for (int run = 0; run < Runs; ++run) {
        floors.push_back(bench::inflateFloorSeconds(path.toStdString()));
        isalFloors.push_back(bench::isalFloorSeconds(path.toStdString()));
        const Launch started = launch(program);
        startups.push_back(started.seconds);
        peakKb = std::max(peakKb, started.peakKb);
    }
    const double floor = bench::median(floors), startup = bench::median(startups);

    // Opening the list and searching it, each run in a fresh process.
    std::vector<double> opens, prefixes;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--run"), path, QString::number(rows)});
        child.waitForFinished(-1);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QRegularExpressionMatch m = QRegularExpression(
            QStringLiteral("startup_s=(\\S+) open_ms=(\\S+) prefix_ms=(\\S+) peak_mb=(\\d+)")).match(out);
        if (child.exitCode() != 0 || !m.hasMatch()) {
            std::fprintf(stderr, "run failed: %s%s\n", out.toUtf8().constData(),
                         child.readAllStandardError().constData());
            return 1;
        }
        opens.push_back(m.captured(2).toDouble());
        prefixes.push_back(m.captured(3).toDouble());
    }
    const double openMs = bench::median(opens), prefixMs = bench::median(prefixes);
    std::printf("floor (inflate sheet + strings)  %.3f s\n", floor);
    std::printf("the same with ISA-L, summed      %.3f s (start-up %.2f times it)\n", bench::median(isalFloors),
                startup / bench::median(isalFloors));
    std::printf("launch to an idle window         %.3f s (peak %ld MB)\n", startup, peakKb / 1024);
    std::printf("open list                        %.1f ms\n", openMs);
    std::printf("prefix search (per key)          %.2f ms\n", prefixMs);
    std::printf("picker rows=%d open_ms=%.1f prefix_ms=%.2f startup_ratio=%.2f peak_mb=%ld\n", rows, openMs,
                prefixMs, startup / floor, peakKb / 1024);
    return 0;
}
