// The notice that the user's settings changed. The application's LocaleChange
// event re-reads the number symbols (numericsymbols.h); so does the desktop's
// announcement that the user's locale changed (org.freedesktop.locale1 on the
// system bus, where there is one).
#pragma once

class QCoreApplication;

// Starts watching for the notice for the rest of the application's life. Calling
// it again for the same application does nothing; without a system bus only the
// LocaleChange event is watched, silently.
void watchSettingsChanges(QCoreApplication *application);

// Whether the desktop's announcement is listened to: from the first time the
// application waits for input with its shown windows on the screen after watching
// began, where there is a system bus.
bool listensToDesktop();

// Delivers the notice the way the application receives it: a LocaleChange event
// sent to the application object. Does nothing when there is no application.
void announceSettingsChange();
