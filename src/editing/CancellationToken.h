#pragma once
// What stands in for a cancellable asynchronous task: whoever starts an
// operation keeps a token and may cancel it; the operation asks the token
// whether it was cancelled and may register a handler that runs when it is
// (at once, if that already happened). Copies share one state. GUI thread
// only, like everything that uses it.
//
//   CancellationToken token;
//   transport.read(server, password, path, token, [](auto result) { ... });
//   token.cancel(); // scp is terminated; the result is the cancellation

#include <functional>
#include <memory>
#include <vector>

class CancellationToken
{
public:
    CancellationToken();

    void cancel() const;
    bool isCancelled() const;

    // The id removes the handler again; a handler registered after the
    // cancellation runs inside this call and gets no id (0).
    int onCancel(std::function<void()> handler) const;
    void removeHandler(int id) const;

private:
    struct State {
        bool cancelled = false;
        int nextId = 1;
        std::vector<std::pair<int, std::function<void()>>> handlers;
    };
    std::shared_ptr<State> m_state;
};
