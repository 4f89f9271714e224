#pragma once
// Waiting for the window's one dialog slot to show a given sheet ("hostKey",
// "serverEditor", …), and the window itself shown with the keyboard. Only
// for tests that link the application.

#include "ContentView.h"
#include "DialogPresenter.h"
#include "QuellmarkApp.h"

#include <QtTest>

namespace TestSupport {

// The application's window on screen and active, as the user has it.
inline bool showActive(QuellmarkApp &app)
{
    app.show();
    ContentView *window = app.window();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

inline bool waitForDialog(ContentView *window, const QString &name, int milliseconds = 20000)
{
    return QTest::qWaitFor([&] { return window->dialogs()->currentName() == name; }, milliseconds);
}

// The dialog shown under that name once it shows, else nothing.
template <typename Dialog>
Dialog *waitForDialogOf(ContentView *window, const QString &name, int milliseconds = 20000)
{
    if (!waitForDialog(window, name, milliseconds))
        return nullptr;
    return qobject_cast<Dialog *>(window->dialogs()->currentDialog());
}

} // namespace TestSupport
