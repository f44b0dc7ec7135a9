// The user's number symbols: reading them from the C library, the rules for
// symbols that are not one character, and the settings-change notice.
#include "numericsymbols.h"
#include "settingsnotice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QEventLoop>
#include <QEvent>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

// A bus of our own stands in for the system bus, when dbus-daemon is installed.
// It must be named before the program first opens the system bus.
class StandInSystemBus : public testing::Environment {
public:
    static inline QString s_address;

    void SetUp() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return;
        m_daemon.start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                 QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000))
            return;
        s_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", s_address.toUtf8());
    }
    void TearDown() override
    {
        if (m_daemon.state() == QProcess::NotRunning)
            return;
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

private:
    QProcess m_daemon;
};

testing::Environment *const s_systemBus = testing::AddGlobalTestEnvironment(new StandInSystemBus);

struct SymbolsCase {
    std::optional<NumericSymbols> symbols;
    QChar decimal;
    QChar thousands;
    const char *why;
};

void PrintTo(const SymbolsCase &c, std::ostream *os)
{
    *os << c.why;
}

// Each test names the environment's locale itself and leaves "C" behind.
class UserSettings : public testing::Test {
protected:
    void SetUp() override { watchSettingsChanges(QCoreApplication::instance()); }
    void TearDown() override
    {
        setUserLocaleReader({});
        setenv("LC_ALL", "C", 1);
        readUserSettings();
    }
    static void useSymbols(std::optional<NumericSymbols> symbols)
    {
        setUserLocaleReader([symbols] { return symbols; });
    }
    // Probes by setting it: newlocale() leaks its search path when LOCPATH is set.
    static bool systemHasLocale(const char *name)
    {
        const bool isAvailable = std::setlocale(LC_ALL, name) != nullptr;
        std::setlocale(LC_ALL, "C");
        return isAvailable;
    }
};

TEST_F(UserSettings, ReadsTheFullStopOfTheCLocales)
{
    for (const char *name : {"C", "POSIX", "C.UTF-8"}) {
        setenv("LC_ALL", name, 1);
        readUserSettings();
        EXPECT_EQ(decimalSeparator(), u'.') << name;
        EXPECT_EQ(thousandsSeparator(), u',') << name;   // the C locale names no grouping character
    }
}

struct LocaleCase {
    const char *name;
    QChar decimal;
    QChar thousands;
};

void PrintTo(const LocaleCase &c, std::ostream *os)
{
    *os << c.name;
}

// Locales of the C library with a comma, compiled by the build into a directory
// of their own.
class CommaLocale : public UserSettings, public testing::WithParamInterface<LocaleCase> {
protected:
    void SetUp() override
    {
        UserSettings::SetUp();
#ifdef ORDERGRID_TEST_LOCALES
        setenv("LOCPATH", ORDERGRID_TEST_LOCALES, 1);
#endif
    }
    void TearDown() override
    {
        UserSettings::TearDown();
        unsetenv("LOCPATH");
    }
};

TEST_P(CommaLocale, ReadsItsSymbols)
{
    if (!systemHasLocale(GetParam().name))
        GTEST_SKIP() << GetParam().name << " is not available";
    setenv("LC_ALL", GetParam().name, 1);
    readUserSettings();
    EXPECT_EQ(decimalSeparator(), GetParam().decimal);
    EXPECT_EQ(thousandsSeparator(), GetParam().thousands);
}

INSTANTIATE_TEST_SUITE_P(Locales, CommaLocale, testing::Values(
    LocaleCase{"de_DE.UTF-8", u',', u'.'},
    LocaleCase{"fr_FR.UTF-8", u',', QChar(0x202f)}));   // a grouping character of three bytes

TEST_F(UserSettings, FallsBackToTheFullStopForAnUnknownLocale)
{
    useSymbols(NumericSymbols{QStringLiteral(","), QStringLiteral(".")});
    readUserSettings();
    ASSERT_EQ(decimalSeparator(), u',');

    setUserLocaleReader({});
    setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
    readUserSettings();
    EXPECT_EQ(decimalSeparator(), u'.');
    EXPECT_EQ(thousandsSeparator(), u',');
}

class SymbolRules : public UserSettings, public testing::WithParamInterface<SymbolsCase> {};

TEST_P(SymbolRules, KeepOnlySingleCharacters)
{
    useSymbols(GetParam().symbols);
    readUserSettings();
    EXPECT_EQ(decimalSeparator(), GetParam().decimal);
    EXPECT_EQ(thousandsSeparator(), GetParam().thousands);
}

INSTANTIATE_TEST_SUITE_P(Symbols, SymbolRules, testing::Values(
    SymbolsCase{NumericSymbols{".", ","}, u'.', u',', "full stop and comma"},
    SymbolsCase{NumericSymbols{",", "."}, u',', u'.', "comma and full stop"},
    SymbolsCase{NumericSymbols{",", "\u202f"}, u',', QChar(0x202f), "narrow no-break space groups"},
    SymbolsCase{NumericSymbols{",", ""}, u',', u'.', "no grouping beside a comma"},
    SymbolsCase{NumericSymbols{".", ""}, u'.', u',', "no grouping beside a full stop"},
    SymbolsCase{NumericSymbols{",", ","}, u',', u'.', "grouping equal to the separator"},
    SymbolsCase{NumericSymbols{"\u066b", "\u066c"}, QChar(0x66b), QChar(0x66c), "Arabic symbols"},
    SymbolsCase{NumericSymbols{",,", "."}, u'.', u',', "a longer symbol gives the full stop"},
    SymbolsCase{NumericSymbols{"", ""}, u'.', u',', "an empty symbol gives the full stop"},
    SymbolsCase{NumericSymbols{"\U0001d7ce", ""}, u'.', u',', "outside the basic plane counts as longer"},
    SymbolsCase{std::nullopt, u'.', u',', "unreadable"}));

TEST_F(UserSettings, NoticeReadsTheSymbolsAgain)
{
    useSymbols(NumericSymbols{QStringLiteral(","), QStringLiteral(".")});
    QEvent notice(QEvent::LocaleChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &notice);
    EXPECT_EQ(decimalSeparator(), u',');

    useSymbols(NumericSymbols{QStringLiteral("."), QStringLiteral(",")});
    announceSettingsChange();
    EXPECT_EQ(decimalSeparator(), u'.');
}

TEST_F(UserSettings, DesktopAnnouncementReadsTheSymbolsAgain)
{
    if (StandInSystemBus::s_address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon to stand in for the system bus";
    // The bus is opened once the application has waited for input: a loop of its
    // own waits, as the program's does (QTest's waiting never blocks).
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
            if (listensToDesktop())
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_TRUE(listensToDesktop());
    int reads = 0;
    setUserLocaleReader([&reads] {
        ++reads;
        return std::optional<NumericSymbols>(NumericSymbols{QStringLiteral(","), QString()});
    });

    const QString name = QStringLiteral("locale1");
    {
        QDBusConnection desktop = QDBusConnection::connectToBus(StandInSystemBus::s_address, name);
        ASSERT_TRUE(desktop.isConnected());
        ASSERT_TRUE(desktop.registerService(QStringLiteral("org.freedesktop.locale1")));
        const auto changed = [&desktop](const QString &interfaceName) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/locale1"),
                                                             QStringLiteral("org.freedesktop.DBus.Properties"),
                                                             QStringLiteral("PropertiesChanged"));
            signal << interfaceName
                   << QVariantMap{{QStringLiteral("Locale"), QStringList{QStringLiteral("LANG=de_DE.UTF-8")}}}
                   << QStringList();
            return desktop.send(signal);
        };
        // One connection's messages arrive in order: when the second has been
        // handled, so has the first, which is about another interface.
        ASSERT_TRUE(changed(QStringLiteral("org.freedesktop.hostname1")));
        ASSERT_TRUE(changed(QStringLiteral("org.freedesktop.locale1")));
    }
    EXPECT_TRUE(QTest::qWaitFor([&reads] { return reads > 0; }, 5000));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(decimalSeparator(), u',');
    QDBusConnection::disconnectFromBus(name);
}

TEST_F(UserSettings, NoticeResetsTheProgramToTheUsersLocale)
{
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", "C.UTF-8", 1);
    announceSettingsChange();
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), "C.UTF-8");
}

TEST_F(UserSettings, ReadsOncePerNoticeToTheApplicationOnly)
{
    int reads = 0;
    setUserLocaleReader([&reads] {
        ++reads;
        return std::optional<NumericSymbols>();
    });
    watchSettingsChanges(QCoreApplication::instance());   // watching twice is watching once
    announceSettingsChange();
    EXPECT_EQ(reads, 1);

    // Objects get their own LocaleChange when their locale is set.
    QObject other;
    QEvent notice(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&other, &notice);
    EXPECT_EQ(reads, 1);
}

} // namespace
