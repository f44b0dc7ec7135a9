// One watcher object per application, owned by it: an event filter for the
// application's LocaleChange event and the receiver of locale1's property changes.
// The system bus is opened once the application first waits for input: opening
// it is a connection and a round trip to the bus (or a failed connect where there
// is none), which the window need not wait for.
#include "settingsnotice.h"

#include "numericsymbols.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

class SettingsWatcher : public QObject {
    Q_OBJECT
public:
    explicit SettingsWatcher(QCoreApplication *application) : QObject(application), m_application(application)
    {
        application->installEventFilter(this);
        // The first wait has the window up and painted; the bus is opened on the
        // next turn of the loop.
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(application->thread());
        if (!dispatcher) {
            listenToDesktop();
            return;
        }
        connect(
            dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            [this] { QTimer::singleShot(0, this, &SettingsWatcher::listenToDesktop); }, Qt::SingleShotConnection);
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
