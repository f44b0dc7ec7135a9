// The application object and the last-resort net for errors that slip past the
// handler boundary.
#include "application.h"

#include "combobox.h"
#include "errorbox.h"

#include <QApplication>

#include "exception.h"

#include <exception>

TApplication *Application = nullptr;

namespace {

// Every program handler runs inside runHandler; an exception that still reaches
// here has crossed Qt's own frames, whose clean-up it skipped. Show it, at least.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const Exception &error) {
            showErrorBox(QString::fromStdString(error.message()));
        } catch (const std::exception &error) {
            showErrorBox(QString::fromUtf8(error.what()));
        } catch (...) {
            showErrorBox(QStringLiteral("Unknown error"));
        }
        return false;
    }
};

std::vector<std::function<void()>> &initProcs()
{
    static std::vector<std::function<void()>> s_initProcs;
    return s_initProcs;
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
{
    if (!QCoreApplication::instance()) {
        m_ownApplication = std::make_unique<GuardedApplication>(argc, argv);
        QApplication::setStyle(QStringLiteral("Fusion"));
    }
    QApplication::setKeyboardInputInterval(TComboBox::SearchInterval);
    // Only Terminate ends the message loop: the last window closing does not.
    m_quitOnLastWindowClosed = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication()
{
    for (auto form = m_forms.rbegin(); form != m_forms.rend(); ++form)
        delete form->data();
    m_forms.clear();
    if (Application == this)
        Application = nullptr;
    QApplication::setQuitOnLastWindowClosed(m_quitOnLastWindowClosed);
    m_ownApplication.reset();
}

void TApplication::AddInitProc(std::function<void()> proc) { initProcs().push_back(std::move(proc)); }

void TApplication::Initialize()
{
    for (const auto &proc : initProcs())
        runHandler(proc);
}

void TApplication::adopt(TForm *form)
{
    m_forms.emplace_back(form);
    if (!m_mainForm)
        m_mainForm = form;
}

void TApplication::Run()
{
    if (m_mainForm)
        m_mainForm->show();
    if (m_terminated)
        return;
    m_running = true;
    QApplication::exec();
    m_running = false;
}

void TApplication::Terminate()
{
    m_terminated = true;
    if (m_running)
        QCoreApplication::exit(0);
}

QString TApplication::Title() const { return applicationTitle(QCoreApplication::applicationFilePath()); }
