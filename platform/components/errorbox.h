// The one place where errors are shown: the modal stop box with its title and
// full-stop rules, and the boundary that every program handler runs inside.
#pragma once

#include <QString>

#include <functional>

// The program file's name without its directory and without everything from its
// first full stop on, every character after the first in lower case.
QString applicationTitle(const QString &programFilePath);

// The message with a full stop appended, unless it is empty or its last character
// has a code of 46 or less.
QString errorBoxText(const QString &message);

// Tests replace the modal box with a presenter that records what would be shown.
// An empty presenter restores the real box.
using ErrorBoxPresenter = std::function<void(const QString &title, const QString &text)>;
void setErrorBoxPresenter(ErrorBoxPresenter presenter);

// Shows the box (stop icon, one OK button, modal to the application), then gives
// the window that was active, with its focus, back at once.
void showErrorBox(const QString &message);

// Runs one program handler. An exception leaving it is shown at this point and
// the operation that raised the event then goes on. Exceptions must never travel
// through Qt's own frames, so every handler Qt reaches is run through here.
void runHandler(const std::function<void()> &handler);
