// Loaded into the installed program by the package test (LD_PRELOAD): once the
// main window is up, prints the grid's header texts and the picker's items on
// standard output, then closes the window as a user would. The program itself
// stays as it is shipped.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QMessageBox>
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
