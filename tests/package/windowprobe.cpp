// Loaded into the program (LD_PRELOAD) by the package test and by
// scripts/screenshot. Once the main window is up and its picker holds the items,
// it prints the grid's header texts and the picker's items on standard output;
// with ORDERGRID_SCREENSHOT=PATH set it first picks three items into three rows as
// a user would and saves the window as PATH. Then it closes the window as a user
// would. The program itself stays as it is shipped.
#include "widgetinput.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QStringList>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int PollInterval = 50;  // ms
constexpr int PollLimit = 400;    // 20 s: start-up on a busy machine

void print(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Apples, Coffee beans and Milk of the sample workbook, each into the Name cell
// of the next row: a click on its Price cell and back opens the picker there.
void pickAndSave(QWidget *window, QTableView *grid, QComboBox *picker, const QString &path)
{
    const auto clickCell = [grid](int column, int row) {
        widgetinput::clickAt(grid->viewport(), grid->visualRect(grid->model()->index(row - 1, column)).center());
    };
    // Without a window manager nothing activates the window, and the picker's
    // exit follows the focus.
    if (!widgetinput::showAndActivate(window)) {
        print(QStringLiteral("the window never became active"));
        std::_Exit(5);
    }
    const int picks[] = {0, 5, 8};
    for (int row = 1; row <= 3; ++row) {
        clickCell(1, row);
        clickCell(0, row);
        QAbstractItemView *list = picker->view();
        const QModelIndex item = list->model()->index(picks[row - 1], 0);
        list->scrollTo(item);
        QTest::qWait(100);
        widgetinput::clickAt(list->viewport(), list->visualRect(item).center());
        QTest::qWait(100);
    }
    QTest::qWait(300); // the last repaint
    if (!window->screen()->grabWindow(window->winId()).save(path)) {
        print(QStringLiteral("cannot write ") + path);
        std::_Exit(5);
    }
    print(QStringLiteral("saved: ") + path);
}

void probe(int attempt)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        // An error box at start-up means the workbook was not shown.
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible()) {
            print(QStringLiteral("error: ") + box->text());
            std::_Exit(4);
        }
    }
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *grid = window->findChild<QTableView *>();
        auto *picker = window->findChild<QComboBox *>();
        if (!window->isVisible() || !grid || !picker)
            continue;
        // The picker's list hears of its items on a later turn of the event loop;
        // the test workbook has some.
        if (picker->count() == 0 && attempt < PollLimit)
            break;
        QStringList headers;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            headers << grid->model()->headerData(column, Qt::Horizontal).toString();
        if (const QByteArray path = qgetenv("ORDERGRID_SCREENSHOT"); !path.isEmpty())
            pickAndSave(window, grid, picker, QString::fromLocal8Bit(path));
        print(QStringLiteral("header: ") + headers.join(QLatin1Char('|')));
        for (int index = 0; index < picker->count(); ++index)
            print(QStringLiteral("item: ") + picker->itemText(index));
        if (window->close())
            print(QStringLiteral("closed"));
        return;
    }
    if (attempt >= PollLimit) {
        print(QStringLiteral("no window"));
        std::_Exit(3);
    }
    QTimer::singleShot(PollInterval, [attempt] { probe(attempt + 1); });
}

void startProbe()
{
    QTimer::singleShot(0, [] { probe(0); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
