// The form: a top-level window with a creation event, raised once after the form
// definition has built it, and a close event that can refuse the close by failing.
#pragma once

#include "types.h"

#include <QWidget>

#include <functional>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

class TForm : public QWidget {
    Q_OBJECT
public:
    explicit TForm(QWidget *parent = nullptr);

    std::function<void(TObject *Sender)> OnCreate;
    // Action starts as caHide. caNone keeps the window open, caMinimize minimizes
    // it instead, caFree closes and destroys it later; any action but caNone on the
    // application's main form ends the application.
    std::function<void(TObject *Sender, TCloseAction &Action)> OnClose;

    // Runs OnCreate inside the handler boundary. An error is shown at once (before
    // the window is first shown, when called from TApplication::CreateForm) and the
    // form stays created.
    void DoCreate();

protected:
    // Runs OnClose inside the handler boundary; when it fails, the error is shown
    // and the window stays open, on every attempt.
    void closeEvent(QCloseEvent *event) override;
};
