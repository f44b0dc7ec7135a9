// The error box and the handler boundary.
#include "errorbox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include "exception.h"

#include <exception>

namespace {

ErrorBoxPresenter &presenter()
{
    static ErrorBoxPresenter s_presenter;
    return s_presenter;
}

} // namespace

QString applicationTitle(const QString &programFilePath)
{
    QString name = QFileInfo(programFilePath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > 46)
        return message + QLatin1Char('.');
    return message;
}

void setErrorBoxPresenter(ErrorBoxPresenter p) { presenter() = std::move(p); }

void showErrorBox(const QString &message)
{
    const QString title = applicationTitle(QCoreApplication::applicationFilePath());
    const QString text = errorBoxText(message);
    if (presenter()) {
        presenter()(title, text);
        return;
    }
    QPointer<QWidget> active = QApplication::activeWindow();
    QPointer<QWidget> focus = QApplication::focusWidget();
    {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }
    // Without a window manager nothing re-activates the previous window, and with
    // one it happens later; focus moves right after the box must stay synchronous.
    if (active) {
        QApplication::setActiveWindow(active);
        if (focus && focus->window() == active && focus->isVisible())
            focus->setFocus(Qt::ActiveWindowFocusReason);
        active->activateWindow();
    }
}

void runHandler(const std::function<void()> &handler)
{
    try {
        handler();
    } catch (const Exception &e) {
        // Every character of the message: what() would end it at a U+0000.
        showErrorBox(QString::fromStdString(e.message()));
    } catch (const std::exception &e) {
        showErrorBox(QString::fromUtf8(e.what()));
    } catch (...) {
        showErrorBox(QStringLiteral("Unknown error"));
    }
}
