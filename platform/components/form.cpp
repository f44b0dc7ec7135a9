// The form's creation and close events.
#include "form.h"

#include "accessibility.h"
#include "application.h"
#include "errorbox.h"

#include <QCloseEvent>

TForm::TForm(QWidget *parent) : QWidget(parent) { installAccessibleInterfaces(); }

void TForm::DoCreate()
{
    runHandler([this] {
        if (OnCreate)
            OnCreate(this);
    });
}

void TForm::closeEvent(QCloseEvent *event)
{
    // The action an unset OnClose leaves in force, so a form without a handler simply closes.
    TCloseAction action = caHide;
    // runHandler swallows the exception after showing it, so only this flag tells a failed handler
    // from a finished one.
    bool completed = false;
    runHandler([&] {
        if (OnClose)
            OnClose(this, action);
        completed = true;
    });
    if (!completed || action == caNone) {
        event->ignore();
        return;
    }
    // Tested before the switch, so caFree and caMinimize end the application here too.
    if (Application && Application->MainForm() == this) {
        event->accept();
        Application->Terminate();
        return;
    }
    switch (action) {
    case caMinimize:
        event->ignore();
        showMinimized();
        return;
    case caFree:
        event->accept();
        // Deferred because this form's own closeEvent is still running.
        deleteLater();
        return;
    case caHide:
    case caNone:
        event->accept();
        return;
    }
}
