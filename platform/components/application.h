// The application object: owns the Qt application, runs the platform's start-up
// hooks, creates the forms (the first one is the main form), runs the message loop
// until it is told to terminate, and destroys the forms at the end.
#pragma once

#include "form.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

class QApplication;

class TApplication {
public:
    // Makes the Qt application (Fusion style, 500 ms between typed characters of a
    // search) unless one exists already, which is then used as it is and left
    // alive. Sets the global Application.
    TApplication(int &argc, char **argv);
    // Destroys the forms that are still alive, newest first, then the Qt
    // application when it made it.
    ~TApplication();
    TApplication(const TApplication &) = delete;
    TApplication &operator=(const TApplication &) = delete;

    // Start-up hooks of the platform, run by Initialize in the order they were added.
    static void AddInitProc(std::function<void()> proc);
    // Runs the hooks; a hook that fails has its error shown and the next one runs.
    void Initialize();

    // reference = new T (the form definition runs in T's constructor); the first
    // form created becomes the main form; then its OnCreate runs (TForm::DoCreate).
    template <class T>
    void CreateForm(T *&reference)
    {
        static_assert(std::is_base_of_v<TForm, T>, "CreateForm makes forms");
        reference = new T;
        adopt(reference);
        reference->DoCreate();
    }

    // Shows the main form, then dispatches events until Terminate; returns at once
    // when Terminate was called before.
    void Run();
    void Terminate();
    bool Terminated() const { return m_terminated; }

    TForm *MainForm() const { return m_mainForm; }
    // The program file's name as the error box titles it.
    QString Title() const;

private:
    void adopt(TForm *form);

    std::unique_ptr<QApplication> m_ownApplication;
    std::vector<QPointer<TForm>> m_forms;
    QPointer<TForm> m_mainForm;
    bool m_terminated = false;
    bool m_running = false;
    bool m_quitOnLastWindowClosed = true;
};

extern TApplication *Application;
