#include "SessionRuntimeMakers.h"

#include "SessionTerminalRuntime.h"
#include "TerminalSession.h"

#include <QPointer>

using namespace Qt::StringLiterals;

QString missingRemoteDesktopEngineMessage()
{
    return u"找不到内置 RDP 引擎，请使用完整的 Quellmark 安装包。"_s;
}

namespace {

// Stands in for the remote-desktop runtime until the desktop subsystem
// supplies one: an RDP tab fails at once with the sentence that says so.
class MissingRemoteDesktopRuntime final : public RemoteDesktopRuntime {
public:
    explicit MissingRemoteDesktopRuntime(TerminalSession &session)
        : m_session(&session), m_generation(session.generation())
    {
    }

    void start() override
    {
        if (m_session)
            m_session->fail(m_generation, missingRemoteDesktopEngineMessage());
    }
    void stop() override {}
    bool needsPassword() const override { return false; }
    bool hasPendingCertificate() const override { return false; }

private:
    QPointer<TerminalSession> m_session;
    std::int64_t m_generation;
};

} // namespace

SessionRuntimeMakers SessionRuntimeMakers::standard()
{
    SessionRuntimeMakers makers;
    makers.terminal = [](TerminalSession &session) { return new SessionTerminalRuntime(session); };
    makers.remoteDesktop = [](TerminalSession &session, const std::optional<QString> &, QSettings *) {
        return new MissingRemoteDesktopRuntime(session);
    };
    makers.prepareSharedFolder = [](const QUuid &) -> std::expected<void, QString> {
        return std::unexpected(missingRemoteDesktopEngineMessage());
    };
    return makers;
}
