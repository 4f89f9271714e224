#include "QuellmarkApp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QuellmarkApp::installQuitSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quellmark"));
    QuellmarkApp::watchQuitSignals();
    QuellmarkApp::installQtTranslations();
    QuellmarkApp app;
    app.show();
    return QApplication::exec();
}
