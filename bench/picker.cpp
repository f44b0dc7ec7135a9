// Start-up of the real main form on a workbook of 1,048,576 items, offscreen, up to
// a shown and idle window; then opening the picker's list over a "Name" cell and
// typing a three-letter prefix in it. Start-up is printed as a ratio to the floor
// measured in the same run: inflating the workbook's sheet and string parts.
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    if (argc == 4 && QByteArray(argv[1]) == "--run")
        return runOnce(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    const int rows = argc > 1 ? std::atoi(argv[1]) : 1048576;
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("test.xlsx"));
    writeWorkbook(path, rows);

    std::vector<double> floors;
    for (int run = 0; run < 5; ++run)
        floors.push_back(bench::inflateFloorSeconds(path.toStdString()));
    const double floor = bench::median(floors);
    // Each start-up in a fresh process, so that none finds a warm heap.
    std::vector<double> startups, opens, prefixes;
    long peak = 0;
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
        startups.push_back(m.captured(1).toDouble());
        opens.push_back(m.captured(2).toDouble());
        prefixes.push_back(m.captured(3).toDouble());
        peak = std::max(peak, m.captured(4).toLong());
    }
    const double startup = bench::median(startups), openMs = bench::median(opens), prefixMs = bench::median(prefixes);
    std::printf("floor (inflate sheet + strings)  %.3f s\n", floor);
    std::printf("start-up to an idle window       %.3f s (peak %ld MB)\n", startup, peak);
    std::printf("open list                        %.1f ms\n", openMs);
    std::printf("prefix search (per key)          %.2f ms\n", prefixMs);
    std::printf("picker rows=%d open_ms=%.1f prefix_ms=%.2f startup_ratio=%.2f\n", rows, openMs, prefixMs,
                startup / floor);
    return 0;
}
