// termkit-demo: an interactive /bin/bash in a window, to try the kit by hand.
// Not installed.

#include "LocalProcessTerminalView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QProcessEnvironment>

namespace {

class DemoView : public LocalProcessTerminalView, public LocalProcessTerminalDelegate
{
public:
    DemoView()
    {
        setProcessDelegate(this);
        setDefaultBackground(QColor::fromRgbF(0.035f, 0.055f, 0.075f));
        setDefaultForeground(QColor::fromRgbF(0.86f, 0.92f, 0.88f));
        setCursorColor(QColor(52, 199, 89));
    }
    void titleChanged(LocalProcessTerminalView *, const QString &title) override { setWindowTitle(title); }
    void processTerminated(LocalProcessTerminalView *, std::optional<int>) override { close(); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    DemoView view;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    view.setFont(font);
    view.setWindowTitle(QStringLiteral("termkit-demo"));
    view.resize(900, 560);
    view.show();
    // A terminal hands its shell its own environment (SHELL, XDG_* and the
    // session's variables), with TERM and COLORTERM its own; sizes and the
    // termcap of the terminal it was started from would be stale here.
    const QString shell = QStringLiteral("/bin/bash");
    QStringList env = LocalProcessTerminalView::defaultEnvironment();
    QProcessEnvironment inherited = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : env)
        inherited.remove(entry.section(QLatin1Char('='), 0, 0));
    for (const char *stale : {"TERM", "COLORTERM", "COLUMNS", "LINES", "TERMCAP"})
        inherited.remove(QString::fromLatin1(stale));
    if (!inherited.contains(QStringLiteral("SHELL")))
        inherited.insert(QStringLiteral("SHELL"), shell);
    env += inherited.toStringList();
    if (!view.startProcess(shell, {QStringLiteral("-i")}, env))
        return 1;
    return app.exec();
}
