#pragma once
// The application: its one store and its one snippet store ("snippets.json"
// beside "servers.json"), made once for the life of the process, its one
// window, and the "文件" menu with "新建服务器" (Ctrl+Shift+N, disabled while
// the window runs a connection check) and "退出" (Ctrl+Shift+Q). Plain
// Ctrl+letters are left to the terminal's shell.
//
// Every way of quitting (the menu, closing the window, SIGTERM, SIGINT)
// ends in the application's aboutToQuit, where every tab is disconnected
// so that no ssh child or RDP helper outlives the program.

#include "ConnectionFlow.h"

#include <QObject>
#include <memory>
#include <optional>

class CommandSnippetStore;
class ContentView;
class QAction;
class ServerStore;

class QuellmarkApp : public QObject {
    Q_OBJECT
public:
    // persistencePath as ServerStore takes it; nothing means the data folder.
    explicit QuellmarkApp(const std::optional<QString> &persistencePath = std::nullopt,
                          ConnectionCheckers checkers = ConnectionCheckers::system(), QObject *parent = nullptr);
    ~QuellmarkApp() override;

    ServerStore *store() const { return m_store.get(); }
    CommandSnippetStore *snippets() const { return m_snippets.get(); }
    ContentView *window() const { return m_window.get(); }
    QAction *newServerAction() const { return m_newServer; }
    QAction *quitAction() const { return m_quit; }

    // Shows the window; then asks about downloads a killed run left half
    // placed (UnfinishedDownloadsQuestion).
    void show();
    // The "新建服务器" command: a new profile in the editor.
    void newServer();
    // Disconnects every tab, in tab order; nothing else is written.
    void disconnectAll();

    // SIGTERM and SIGINT quit the application through its event loop:
    // install catches them from the start of main, watch (once the
    // application object exists) hands them to the loop.
    static void installQuitSignals();
    static void watchQuitSignals();
    // Qt's own texts (file dialogs, standard buttons, line-edit menus) in
    // Chinese like the rest; before the first window is built. False when
    // Qt's translations are not installed.
    static bool installQtTranslations();

private:
    std::unique_ptr<ServerStore> m_store;
    // Before the window, which shows it, and gone after it.
    std::unique_ptr<CommandSnippetStore> m_snippets;
    std::unique_ptr<ContentView> m_window;
    QAction *m_newServer = nullptr;
    QAction *m_quit = nullptr;
};
