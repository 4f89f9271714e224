#include <QApplication>
#include <QLabel>
#include <QMainWindow>

using namespace Qt::StringLiterals;

// Until the workspace window lands this only opens an empty window: the
// sidebar of servers, the tabs and the inspector will live here.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setObjectName(u"workspace"_s);
    window.setWindowTitle(u"Quellmark"_s);
    window.setMinimumSize(980, 640);
    auto *label = new QLabel(u"工作区窗口（服务器列表、标签页和检查器）尚在建设中。"_s);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    window.show();
    return app.exec();
}
