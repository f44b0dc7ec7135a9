// The idle probe of launched benchmark programs.
#include "idleprobe.h"
#include "peakmemory.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <memory>

namespace bench {
namespace {

bool windowShown()
{
    for (const QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isExposed())
            return true;
    return false;
}

void arm()
{
    // Runs on the first turn of the event loop; from then on, each time the loop
    // is about to wait, the window may be ready.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        auto *dispatcher = QAbstractEventDispatcher::instance();
        auto reported = std::make_shared<bool>(false);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, QCoreApplication::instance(),
                         [reported] {
                             if (*reported || !windowShown())
                                 return;
                             *reported = true;
                             std::printf("idle peak_kb=%ld\n", peakResidentKilobytes());
                             std::fflush(stdout);
                             QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
                         });
    });
}

} // namespace

void reportWhenIdle() { qAddPreRoutine(arm); }

} // namespace bench
