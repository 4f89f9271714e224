// The review's line diff of two 2 MB texts (5 % of the lines changed,
// spread evenly through the file) against GNU diff on the same texts in
// the same run, and the time to load 2 MB into the editor's text view
// offscreen, and of one keystroke in it; then one key at a time typed into a
// shown view of 1.8 million characters on one line, with wrapping asked for.
// Medians of five rounds (twenty keys); prints the figures and the ratio.

#include "RemoteEditReview.h"
#include "ScintillaHeaders.h"
#include "SearchableTextEditor.h"
#include "TextEditorController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype textBytes = 2'000'000;
constexpr int rounds = 5;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Log-like lines of 40 to 70 bytes, some Chinese, until the size is reached.
QString makeText(QRandomGenerator &random)
{
    static const QStringList words{u"GET"_s, u"POST"_s, u"/api/v1/items"_s, u"用户"_s, u"200"_s,
                                   u"404"_s, u"请求完成"_s, u"latency"_s, u"ms"_s, u"session"_s};
    QString text;
    text.reserve(textBytes);
    qsizetype bytes = 0;
    for (int line = 1; bytes < textBytes; ++line) {
        QString row = u"%1 "_s.arg(line, 6, 10, QChar(u'0'));
        while (row.size() < 40 + int(random.bounded(30)))
            row += words[random.bounded(int(words.size()))] + u' ';
        row += u'\n';
        bytes += row.toUtf8().size();
        text += row;
    }
    return text;
}

// Every 20th line changed: 5 % of them, spread through the whole file.
QString changeEveryTwentieth(const QString &text)
{
    QStringList lines = text.split(u'\n');
    for (qsizetype i = 10; i < lines.size(); i += 20)
        lines[i] = lines[i] + u" 已修改"_s;
    return lines.join(u'\n');
}

bool writeFile(const QString &path, const QString &text)
{
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QRandomGenerator random(1216);
    const QString oldText = makeText(random);
    const QString newText = changeEveryTwentieth(oldText);
    const qsizetype lines = oldText.count(u'\n');

    QTemporaryDir dir;
    const QString oldPath = dir.filePath(u"old.txt"_s);
    const QString newPath = dir.filePath(u"new.txt"_s);
    if (!dir.isValid() || !writeFile(oldPath, oldText) || !writeFile(newPath, newText)) {
        std::fprintf(stderr, "cannot write the texts\n");
        return 1;
    }

    std::vector<double> ours, gnu;
    qsizetype rows = 0;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        const QString review = RemoteEditReview::diff(oldText, newText);
        ours.push_back(clock.nsecsElapsed() / 1e6);
        rows = review.count(u'\n') + 1;

        QProcess diff;
        diff.setStandardOutputFile(QProcess::nullDevice());
        clock.restart();
        diff.start(u"/usr/bin/diff"_s, {oldPath, newPath});
        diff.waitForFinished(60000);
        gnu.push_back(clock.nsecsElapsed() / 1e6);
        if (diff.exitCode() != 1) {
            std::fprintf(stderr, "GNU diff did not report a difference\n");
            return 1;
        }
    }

    std::vector<double> loads, keystrokes;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        QWidget window;
        window.resize(900, 560);
        auto *layout = new QVBoxLayout(&window);
        TextEditorController controller;
        auto *editor = new SearchableTextEditor(oldText, &controller, nullptr, &window);
        editor->applyLayout(true, 13);
        layout->addWidget(editor);
        window.show();
        // The first picture: laid out and painted once.
        window.grab();
        loads.push_back(clock.nsecsElapsed() / 1e6);

        // One character typed near the end: the whole text goes to the
        // binding and the caret figures are recounted from the start.
        QString bound;
        TextEditorController typing;
        SearchableTextEditor view(oldText, &typing, [&bound](const QString &t) { bound = t; });
        view.setSelectedRange({oldText.size() - 10, 0});
        clock.restart();
        view.textArea()->insert(QStringLiteral("x"));
        keystrokes.push_back(clock.nsecsElapsed() / 1e6);
        if (bound.size() != oldText.size() + 1) {
            std::fprintf(stderr, "the typed character did not reach the binding\n");
            return 1;
        }
    }

    // The same size on one line, in a shown view that asked for wrapping:
    // a key typed near the end, its change handled and the view painted.
    QString oneLine;
    oneLine.reserve(textBytes);
    for (qsizetype i = 0; oneLine.size() < textBytes * 9 / 10; ++i)
        oneLine += (i % 7 == 0) ? u"请求完成 "_s : u"GET /api/v1/items 200 "_s;
    std::vector<double> longLineKeys;
    {
        QWidget window;
        window.resize(900, 560);
        auto *layout = new QVBoxLayout(&window);
        QString bound;
        TextEditorController typing;
        auto *view = new SearchableTextEditor(oneLine, &typing, [&bound](const QString &t) { bound = t; }, &window);
        view->applyLayout(true, 13);
        layout->addWidget(view);
        window.show();
        window.grab();
        view->setSelectedRange({oneLine.size() - 10, 0});
        view->focusText();
        QApplication::processEvents();
        for (int round = 0; round < rounds * 4; ++round) {
            QElapsedTimer clock;
            clock.start();
            QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, u"x"_s);
            QApplication::sendEvent(view->textArea(), &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, u"x"_s);
            QApplication::sendEvent(view->textArea(), &release);
            view->textArea()->viewport()->repaint();
            longLineKeys.push_back(clock.nsecsElapsed() / 1e6);
        }
        if (bound.size() != oneLine.size() + rounds * 4) {
            std::fprintf(stderr, "the keys typed in the long line did not reach the binding\n");
            return 1;
        }
    }

    const double oursMs = median(ours);
    const double gnuMs = median(gnu);
    std::printf("texts: %lld bytes, %lld lines, every 20th line changed\n",
                static_cast<long long>(oldText.toUtf8().size()), static_cast<long long>(lines));
    std::printf("review diff:   %8.2f ms (median of %d; %lld rows)\n", oursMs, rounds, static_cast<long long>(rows));
    std::printf("GNU diff:      %8.2f ms (median of %d, process included)\n", gnuMs, rounds);
    std::printf("ratio:         %8.2f (target <= 2)\n", oursMs / gnuMs);
    std::printf("view load 2 MB:%8.2f ms (median of %d, offscreen, target < 300)\n", median(loads), rounds);
    std::printf("one keystroke: %8.2f ms (median of %d, in the 2 MB text near its end)\n", median(keystrokes), rounds);
    std::printf("one key, one %lld-character line: %8.2f ms median, %.2f ms longest of %d (shown, wrapping asked, "
                "target < 16)\n",
                static_cast<long long>(oneLine.size()), median(longLineKeys),
                *std::max_element(longLineKeys.begin(), longLineKeys.end()), rounds * 4);
    return 0;
}
