#pragma once
// An RDP tab whose runtime is connected to the scripted helper, which notes
// every input line; lines() gives those the runtime wrote after the
// connect and trust lines, once a marker line shows they all arrived.

#include "RDPCertificatePins.h"
#include "RDPWire.h"
#include "ScriptedHelper.h"

#include <QtTest>

namespace ConnectedTab {

inline const QByteArray digits = QByteArray(64, 'C');

struct Tab : ScriptedHelper::Tab {
    qsizetype seen = 2; // the connect line and "T 1"
    int markers = 0;

    explicit Tab(std::optional<QString> password = QStringLiteral("pw"))
        : ScriptedHelper::Tab(ScriptedHelper::profile(), password)
    {
    }

    // Starts the helper and waits until the session is connected.
    bool connectNow(const QByteArrayList &after = {"drain"})
    {
        ScriptedHelper::script(QByteArrayList{"read", "C " + digits, "read", "S"} + after);
        pins->setValue(RDPCertificatePins::key(session->profile().host, session->profile().port),
                       *RDPWire::fingerprint(QString::fromLatin1(digits)));
        session->connect();
        return QTest::qWaitFor([this] { return session->state().isConnected(); }, 10000);
    }

    // The lines written since the last call.
    QByteArrayList lines()
    {
        // Each marker its own, so an earlier one is never taken for it.
        const int y = ++markers;
        runtime()->sendMouse(0, 4095, y);
        const QByteArray marker = "M 0 4095 " + QByteArray::number(y);
        if (!QTest::qWaitFor(
                [&marker] { return !ScriptedHelper::input().isEmpty() && ScriptedHelper::input().last() == marker; },
                10000))
            return {"(no marker)"};
        const QList<QByteArray> all = ScriptedHelper::input();
        QByteArrayList fresh = all.mid(seen, all.size() - seen - 1);
        seen = all.size();
        return fresh;
    }
};

} // namespace ConnectedTab
