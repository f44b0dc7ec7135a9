// One watcher object per application, owned by it: an event filter for the
// application's LocaleChange event and the receiver of locale1's property changes.
// The system bus is opened once the application first waits for input with its
// windows on the screen: opening it is a connection and a round trip to the bus
// (or a failed connect where there is none), which no window need wait for.
#include "settingsnotice.h"

#include "numericsymbols.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWindow>

#include <algorithm>

namespace {

class SettingsWatcher : public QObject {
    Q_OBJECT
public:
    explicit SettingsWatcher(QCoreApplication *application) : QObject(application), m_application(application)
    {
        application->installEventFilter(this);
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(application->thread());
        if (!dispatcher) {
            listenToDesktop();
            return;
        }
        // A wait while a window is shown but not yet on the screen is not the one:
        // the window is still to be exposed and painted. The bus is opened on the
        // turn of the loop after the first other wait, or two seconds on at the
        // latest (a window started minimized is not on the screen).
        m_waiting = connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (!windowPending())
                listenSoon();
        });
        QTimer::singleShot(2000, this, [this] { listenSoon(); });
    }

    QCoreApplication *application() const { return m_application; }
    bool listening() const { return m_listening; }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // An application filter sees every object's events; widgets get their own
        // LocaleChange when their locale is set, which is not the user's notice.
        if (watched == m_application && event->type() == QEvent::LocaleChange)
            readUserSettings();
        return false;
    }

private slots:
    void onLocalePropertiesChanged(const QString &interfaceName, const QVariantMap &, const QStringList &)
    {
        if (interfaceName == QLatin1String("org.freedesktop.locale1"))
            announceSettingsChange();
    }

private:
    static bool windowPending()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return false;
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.begin(), windows.end(),
                           [](const QWindow *window) { return window->isVisible() && !window->isExposed(); });
    }

    void listenSoon()
    {
        if (m_listenScheduled)
            return;
        m_listenScheduled = true;
        disconnect(m_waiting);
        QTimer::singleShot(0, this, &SettingsWatcher::listenToDesktop);
    }

    void listenToDesktop()
    {
        // Any sender is taken: localed is started on demand, and QtDBus learns the
        // owner of a service name only after the fact, so filtering by it can drop
        // the very announcement that started the service. A stray signal costs
        // only a re-read. QtDBus takes its receiver by slot signature only.
        QDBusConnection bus = QDBusConnection::systemBus();
        if (!bus.isConnected())
            return;
        m_listening = bus.connect(QString(), QStringLiteral("/org/freedesktop/locale1"),
                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("PropertiesChanged"), this,
                                  SLOT(onLocalePropertiesChanged(QString, QVariantMap, QStringList)));
        // A change announced before the program listened is not missed.
        if (m_listening)
            readUserSettings();
    }

    QCoreApplication *m_application;
    QMetaObject::Connection m_waiting;
    bool m_listenScheduled = false;
    bool m_listening = false;
};

QPointer<SettingsWatcher> s_watcher;

} // namespace

void watchSettingsChanges(QCoreApplication *application)
{
    if (!application || (s_watcher && s_watcher->application() == application))
        return;
    s_watcher = new SettingsWatcher(application);
}

bool listensToDesktop() { return s_watcher && s_watcher->listening(); }

void announceSettingsChange()
{
    if (QCoreApplication *application = QCoreApplication::instance()) {
        QEvent notice(QEvent::LocaleChange);
        QCoreApplication::sendEvent(application, &notice);
    }
}

#include "settingsnotice.moc"
