#include "QuellmarkApp.h"

#include "CommandSnippetStore.h"
#include "ContentView.h"
#include "RDPHelperLaunch.h"
#include "RemoteDesktopMakers.h"
#include "ServerStore.h"
#include "TerminalSession.h"
#include "UnfinishedDownloadsQuestion.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <QMenuBar>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
int signalPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int signalNumber)
{
    const char byte = char(signalNumber);
    // Only async-signal-safe work here: the event loop does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
}
// The store opens terminal sessions as its tabs before the window sees it;
// RDP tabs get the remote-desktop runtime.
std::unique_ptr<ContentView> makeWindow(ServerStore *store, CommandSnippetStore *snippets,
                                        ConnectionCheckers checkers)
{
    store->setSessionMaker(TerminalSession::tabMaker(RemoteDesktopMakers::install(SessionRuntimeMakers::standard())));
    return std::make_unique<ContentView>(store, snippets, std::move(checkers));
}

// "snippets.json" lies beside "servers.json".
std::optional<QString> snippetsPath(const std::optional<QString> &persistencePath)
{
    if (!persistencePath)
        return std::nullopt;
    return QFileInfo(*persistencePath).dir().filePath(u"snippets.json"_s);
}
} // namespace

QuellmarkApp::QuellmarkApp(const std::optional<QString> &persistencePath, ConnectionCheckers checkers,
                           QObject *parent)
    : QObject(parent), m_store(std::make_unique<ServerStore>(persistencePath)),
      m_snippets(std::make_unique<CommandSnippetStore>(snippetsPath(persistencePath))),
      m_window(makeWindow(m_store.get(), m_snippets.get(), std::move(checkers)))
{
    QMenu *file = m_window->menuBar()->addMenu(u"文件"_s);
    m_newServer = file->addAction(u"新建服务器"_s);
    m_newServer->setObjectName(u"newServer"_s);
    // Ctrl+Shift, as terminals do: a plain Ctrl+letter belongs to the shell.
    m_newServer->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(m_newServer, &QAction::triggered, this, &QuellmarkApp::newServer);
    connect(m_window.get(), &ContentView::checkingConnectionChanged, m_newServer,
            [this](bool checking) { m_newServer->setEnabled(!checking); });
    file->addSeparator();
    m_quit = file->addAction(u"退出"_s);
    m_quit->setObjectName(u"quit"_s);
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Q));
    m_quit->setMenuRole(QAction::QuitRole);
    connect(
        m_quit, &QAction::triggered, this, [this] { m_window->requestQuit([] { QCoreApplication::quit(); }); },
        Qt::QueuedConnection);

    connect(qApp, &QCoreApplication::aboutToQuit, this, &QuellmarkApp::disconnectAll);
}

QuellmarkApp::~QuellmarkApp()
{
    // The window goes first: its views hold pointers into the store.
    m_window.reset();
}

void QuellmarkApp::show()
{
    m_window->show();
    // Over the window once it is up: a download a killed run left half placed.
    QTimer::singleShot(0, m_window.get(), [window = m_window.get()] { UnfinishedDownloadsQuestion::askAll(window); });
}

void QuellmarkApp::newServer()
{
    if (m_window->checkingConnection())
        return;
    m_store->setEditingServer(std::nullopt);
    m_store->setPresentingEditor(true);
}

void QuellmarkApp::disconnectAll()
{
    m_store->disconnectAllSessions();
}

void QuellmarkApp::installQuitSignals()
{
    if (signalPipe[0] != -1)
        return;
    // Writing to an RDP helper that has gone must fail, not end the program
    // (every child gets the default back before it runs).
    RDPHelperLaunch::ignoreBrokenPipes();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return;
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void QuellmarkApp::watchQuitSignals()
{
    if (signalPipe[1] == -1)
        return;
    // A signal that came before the event loop ran waits in the pipe.
    auto *notifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        char byte = 0;
        while (::read(signalPipe[1], &byte, 1) > 0) {
        }
        QCoreApplication::quit();
    });
}

bool QuellmarkApp::installQtTranslations()
{
    auto *translator = new QTranslator(qApp);
    if (!translator->load(u"qtbase_zh_CN"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
