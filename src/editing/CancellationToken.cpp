#include "CancellationToken.h"

#include <algorithm>
#include <utility>

CancellationToken::CancellationToken()
    : m_state(std::make_shared<State>())
{
}

void CancellationToken::cancel() const
{
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    // Taken first: a handler may register or remove others.
    auto handlers = std::exchange(m_state->handlers, {});
    for (auto &entry : handlers)
        entry.second();
}

bool CancellationToken::isCancelled() const { return m_state->cancelled; }

int CancellationToken::onCancel(std::function<void()> handler) const
{
    if (m_state->cancelled) {
        handler();
        return 0;
    }
    const int id = m_state->nextId++;
    m_state->handlers.emplace_back(id, std::move(handler));
    return id;
}

void CancellationToken::removeHandler(int id) const
{
    std::erase_if(m_state->handlers, [id](const auto &entry) { return entry.first == id; });
}
