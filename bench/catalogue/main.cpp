// Loads and saves a "servers.json" of 1,000 and of 10,000 profiles through
// the server store and prints milliseconds for each (median of 5 runs).
// A catalogue that large must not delay start-up or a click.

#include "KeychainStore.h"
#include "NoKeychain.h"
#include "ServerProfileCodec.h"
#include "ServerStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

QList<ServerProfile> catalogue(int count)
{
    QList<ServerProfile> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        ServerProfile p;
        p.name = u"服务器 %1"_s.arg(i);
        p.host = u"host-%1.example.internal"_s.arg(i);
        p.port = 22 + i % 3;
        p.username = u"deploy"_s;
        p.identityFile = i % 2 ? u"~/.ssh/id_ed25519"_s : QString();
        p.group = u"分组 %1"_s.arg(i % 20);
        p.environment = allCases<ServerEnvironment>()[size_t(i % 5)];
        p.tabAlias = i % 7 ? QString() : u"别名 %1"_s.arg(i);
        list.append(p);
    }
    return list;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    NoKeychain keychain;
    for (int count : {1000, 10000}) {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"servers.json"_s);
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(ServerProfileCodec::encodeList(catalogue(count)));
        }
        std::vector<double> loads, saves;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer clock;
            clock.start();
            ServerStore store(path, &keychain);
            loads.push_back(double(clock.nsecsElapsed()) / 1e6);
            if (store.servers().size() != count) {
                std::fprintf(stderr, "loaded %lld of %d profiles\n", qlonglong(store.servers().size()), count);
                return 1;
            }
            // One click: a favourite toggled rewrites the whole file.
            clock.restart();
            store.toggleFavorite(store.servers().at(count / 2));
            saves.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        std::printf("servers.json with %5d profiles (%7lld bytes): load %7.2f ms, save %7.2f ms\n", count,
                    qlonglong(QFile(path).size()), median(loads), median(saves));
    }
    return 0;
}
