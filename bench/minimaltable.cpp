// The yardstick for a small start-up: the least a Qt program can do to show a
// table with the order grid's four headers, with the idle probe.
#include "idleprobe.h"

#include <QApplication>
#include <QTableWidget>

int main(int argc, char **argv)
{
    bench::reportWhenIdle();
    QApplication application(argc, argv);
    QTableWidget table(2, 4);
    table.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Price"), QStringLiteral("Procent (%)"),
                                     QStringLiteral("Total")});
    table.resize(500, 300);
    table.show();
    return application.exec();
}
