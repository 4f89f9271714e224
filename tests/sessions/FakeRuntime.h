#pragma once
// A stand-in terminal runtime that starts nothing and remembers what the
// session asked of it, with the generation it was made under.

#include "SessionRuntime.h"
#include "TerminalSession.h"

#include <QPointer>
#include <QStringList>
#include <memory>

struct FakeRuntimeLog {
    int made = 0;
    int started = 0;
    int stopped = 0;
    QStringList sent;
    std::int64_t lastGeneration = -1;
};

class FakeRuntime final : public SessionRuntime {
public:
    FakeRuntime(TerminalSession &session, std::shared_ptr<FakeRuntimeLog> log)
        : m_log(std::move(log)), m_generation(session.generation())
    {
        ++m_log->made;
        m_log->lastGeneration = m_generation;
    }
    void start() override { ++m_log->started; }
    void stop() override { ++m_log->stopped; }
    void send(const QString &text) override { m_log->sent << text; }

private:
    std::shared_ptr<FakeRuntimeLog> m_log;
    std::int64_t m_generation;
};

inline SessionRuntimeMakers fakeMakers(const std::shared_ptr<FakeRuntimeLog> &log)
{
    SessionRuntimeMakers makers = SessionRuntimeMakers::standard();
    makers.terminal = [log](TerminalSession &session) { return new FakeRuntime(session, log); };
    return makers;
}
