// Start-up with a catalogue of 1,000 profiles in 20 groups, in one process:
// loading the store, building the main window and its first paint
// (offscreen), in milliseconds each. The three together should stay under
// 300 ms.

#include "CommandSnippetStore.h"
#include "ContentView.h"
#include "KeychainStore.h"
#include "NoKeychain.h"
#include "ServerProfileCodec.h"
#include "ServerStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QList<ServerProfile> catalogue(int count, int groups)
{
    QList<ServerProfile> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        ServerProfile p;
        p.name = u"服务器 %1"_s.arg(i);
        p.host = u"host-%1.example.internal"_s.arg(i);
        p.username = u"deploy"_s;
        p.group = u"分组 %1"_s.arg(i % groups);
        p.isFavorite = i % 11 == 0;
        p.environment = allCases<ServerEnvironment>()[size_t(i % 5)];
        list.append(p);
    }
    return list;
}

// Sees the first paint of a widget.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double milliseconds(const QElapsedTimer &clock) { return double(clock.nsecsElapsed()) / 1e6; }

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    constexpr int profiles = 1000;
    constexpr int groups = 20;

    QTemporaryDir dir;
    const QString path = dir.filePath(u"servers.json"_s);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(ServerProfileCodec::encodeList(catalogue(profiles, groups)));
    }
    NoKeychain keychain;

    QElapsedTimer clock;
    clock.start();
    ServerStore store(path, &keychain);
    const double load = milliseconds(clock);
    if (store.servers().size() != profiles || store.groups().size() < groups) {
        std::fprintf(stderr, "loaded %lld profiles in %lld groups\n", qlonglong(store.servers().size()),
                     qlonglong(store.groups().size()));
        return 1;
    }

    clock.restart();
    CommandSnippetStore snippets(QFileInfo(path).dir().filePath(u"snippets.json"_s));
    ContentView window(&store, &snippets);
    const double build = milliseconds(clock);

    PaintWatch watch;
    window.centralWidget()->installEventFilter(&watch);
    clock.restart();
    window.show();
    while (!watch.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double paint = milliseconds(clock);

    std::printf("start-up with %d profiles in %lld groups: store load %.1f ms, window %.1f ms, first paint %.1f ms, "
                "total %.1f ms\n",
                profiles, qlonglong(store.groups().size()), load, build, paint, load + build + paint);
    return 0;
}
