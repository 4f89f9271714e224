#include "QuellmarkApp.h"
#include "SettingsNames.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QuellmarkApp::installQuitSignals();
    QApplication application(argc, argv);
    SettingsNames::install();
    QuellmarkApp::watchQuitSignals();
    QuellmarkApp::installQtTranslations();
    QuellmarkApp app;
    app.show();
    return QApplication::exec();
}
