// editing-demo FILE: the remote text editor sheet over a local file that
// stands in for the remote one (reads and writes take half a second, so the
// review's progress shows), to try the sheet by hand. Not installed.

#include "RemoteEditReview.h"
#include "RemoteTextEditorView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: editing-demo FILE\n");
        return 2;
    }
    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const auto readFile = [path]() -> RemoteEditResult<QString> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return std::unexpected(RemoteEditError::message(f.errorString()));
        return RemoteEditReview::decode(f.readAll());
    };
    const auto opened = readFile();
    if (!opened) {
        std::fprintf(stderr, "%s\n", qPrintable(opened.error().localizedDescription()));
        return 1;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quellmark"));
    window.resize(1100, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(path, &window));
    window.show();

    RemoteTextEditorState state;
    state.remotePath = path;
    state.fileName = QFileInfo(path).fileName();
    state.text = *opened;
    auto readLatest = [readFile](const CancellationToken &token, auto done) {
        QTimer::singleShot(500, [readFile, token, done] {
            done(token.isCancelled() ? std::unexpected(RemoteEditError::cancellation()) : readFile());
        });
    };
    auto upload = [path](const QString &text, const CancellationToken &token, auto done) {
        QTimer::singleShot(500, [path, text, token, done] {
            if (token.isCancelled())
                return done(std::unexpected(RemoteEditError::cancellation()));
            QSaveFile f(path);
            const QByteArray bytes = text.toUtf8();
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
                return done(std::unexpected(RemoteEditError::message(f.errorString())));
            done({});
        });
    };
    auto *sheet = RemoteTextEditorView::present(&window, state, readLatest, upload, [] { std::puts("saved"); });
    QObject::connect(sheet, &QDialog::finished, &app, &QApplication::quit);
    return app.exec();
}
