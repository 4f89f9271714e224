#pragma once
// The application's side of the askpass (AskpassWire): one private socket
// in the runtime folder, which every ssh of ours reaches through the
// askpass program for each of its questions (a password, a passphrase, a
// keyboard-interactive prompt, a yes/no host question), its ProxyJump and
// ProxyCommand hops too.
//
// Who asks is seen, not guessed from the question's words: the socket
// takes the asking program's pid and uid from the connection itself
// (SO_PEERCRED), refuses any uid but ours and any program but our askpass
// (its /proc/PID/exe is the file beside the application, by device and
// inode), and reads the askpass's parent from /proc. A run that started a
// client watches its pid (watch()): a question whose askpass is a child of
// that client (for scp: of the ssh that scp itself started) comes to the
// run's handler as the client's own;
// one from further down (a hop the client started) as another's, and so
// does one whose answer would not reach the client alone: its askpass
// must have the client's standard input and print into a pipe that only
// the client reads, as ssh starts it (a ProxyCommand that runs our askpass
// would print into ssh's connection). A question no watched client asked
// is refused.
//
// The handler decides: the answer (only for the client's own question),
// asking the user on the client's terminal, or nothing. A refusal may end
// the program that asked (endAsker) before the askpass hears it, so that
// ssh never goes on with an empty answer. A question left to the user may
// carry a mark, which the askpass shows before it on the same line, and
// learns when the askpass is done with the user (userDone).
//
// Usage:
//   auto *service = AskpassService::instance();   // none: no private socket (obtain() says why)
//   process.setEnvironment(service->environment(base));
//   start ...;
//   m_watch = service->watch(process.processId(), AskpassService::Client::ssh, handler);

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

class QSocketNotifier;

class AskpassService : public QObject
{
    Q_OBJECT
public:
    // How a question reached the socket.
    struct Question {
        QString prompt;
        // The watched client's own ssh asks (not a hop it started).
        bool fromClient = false;
        // An ssh that the client's own ssh started itself asks: its
        // ProxyJump hop (or a ProxyCommand that is an ssh).
        bool fromClientsHop = false;
    };
    enum class Reply { answer, askUser, askUserVisibly, refuse };
    struct Answer {
        Reply reply = Reply::refuse;
        std::optional<QString> secret; // for Reply::answer; wiped once sent
        // Refused: end the asking program first.
        bool endAsker = false;
        // Asking the user: shown before the question, which then keeps to
        // one line (a hop's, so that its own line ends cannot push the
        // mark away); empty for none.
        QString mark;
        // Asking the user: called once that askpass has ended (the user
        // answered, or it was ended), never when the service goes first.
        std::function<void()> userDone;
    };
    using Handler = std::function<Answer(const Question &)>;

    // scp starts the ssh that logs in: its child asks.
    enum class Client { ssh, scp };

    // Ends its watch when it goes. Move-only.
    class Watch
    {
    public:
        Watch() = default;
        Watch(Watch &&other) noexcept;
        Watch &operator=(Watch &&other) noexcept;
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;
        ~Watch() { reset(); }
        void reset();
        explicit operator bool() const { return m_id != 0; }

    private:
        friend class AskpassService;
        Watch(qint64 pid, quint64 id) : m_pid(pid), m_id(id) {}
        qint64 m_pid = 0;
        quint64 m_id = 0;
    };

    // The application's one service; none without an application or while
    // the runtime folder is not ours alone, the socket's path would be too
    // long, or the askpass program is not beside the application. Every
    // call that finds none tries again.
    static AskpassService *instance();
    // The same, or why there is none, as a clause for a sentence.
    static std::expected<AskpassService *, QString> obtain();

    // base with SSH_ASKPASS (our program), SSH_ASKPASS_REQUIRE=force and
    // the socket's path, each replacing an earlier value.
    QStringList environment(QStringList base) const;
    // The application's own environment with the same.
    QStringList environment() const;
    QString socketPath() const { return m_path; }
    // Where the askpass program is: beside the running executable.
    static QString programPath();

    Watch watch(qint64 pid, Client client, Handler handler);

    ~AskpassService() override;

private:
    struct Watched {
        quint64 id = 0;
        Client client = Client::ssh;
        Handler handler;
    };
    class Connection;
    class AskerEnd;

    AskpassService(int listener, QString path, QObject *parent);
    void accept();
    void decide(Connection *connection);
    void unwatch(qint64 pid, quint64 id);
    void awaitEnd(qint64 pid, std::function<void()> done);

    int m_listener = -1;
    QString m_path;
    QSocketNotifier *m_notifier = nullptr;
    QHash<qint64, Watched> m_watched;
    quint64 m_nextId = 1;
};
