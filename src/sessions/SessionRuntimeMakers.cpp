#include "SessionRuntimeMakers.h"

#include "SessionTerminalRuntime.h"
#include "TerminalSession.h"

using namespace Qt::StringLiterals;

QString missingRemoteDesktopEngineMessage()
{
    return u"找不到内置 RDP 引擎，请使用完整的 Quellmark 安装包。"_s;
}

SessionRuntimeMakers SessionRuntimeMakers::standard()
{
    SessionRuntimeMakers makers;
    makers.terminal = [](TerminalSession &session) { return new SessionTerminalRuntime(session); };
    return makers;
}
