#pragma once
// The file manager of one server: the local folder on the left, a remote
// directory on the right, an action bar for each side, the transfer
// queue's status strip and the transfer toolbar. Shown as the window's
// sheet (embedded false: title, subtitle and "关闭" above) and as the
// workbench's files tool (embedded true: compact).
//
// Each view owns its browsers, its remote operator, its transfer queue and
// its editor transport; only the bookmark store and the sort settings are
// shared. shutdown() (idempotent; also run by the destructor) stops the
// listing, the running and waiting transfers and the editor's copy; a
// remote file command already under way still runs to its end.

#include "CancellationToken.h"
#include "FileEntry.h"
#include "FileSortSettings.h"
#include "ServerProfile.h"
#include "TransferConflictPolicy.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

namespace FileTransferRequests { struct Batch; }

class FilePane;
class FileTransferToolbar;
class LocalFileBrowser;
class QDialog;
class QLineEdit;
class QMenu;
class QPushButton;
class RemoteDirectoryBookmarkStore;
class RemoteEditTransport;
class RemoteTextEditorView;
class RemoteFileBrowser;
class RemoteFileOperator;
class TransferQueue;
class TransferQueueBar;
struct RemoteDirectoryBookmark;

class DualPaneFileManagerView : public QWidget
{
    Q_OBJECT
public:
    // Left or right: the same two sides the sort settings are kept for.
    using Side = FileSortSettings::Side;
    // The largest listed size offered to the editor.
    static constexpr qint64 editingLimit = 2 * 1024 * 1024;

    struct Options {
        std::optional<QString> password; // none: no password is known
        bool embedded = false;
        // Opens a new terminal tab in a remote directory; without it the
        // terminal hand-off stays disabled.
        std::function<void(const QString &path)> openDirectoryInTerminal;
        // Where the local pane starts; the home folder when empty.
        QString localFolder;
        // Shared ones when not given (tests pass their own).
        RemoteDirectoryBookmarkStore *bookmarks = nullptr;
        FileSortSettings *sorting = nullptr;
    };

    DualPaneFileManagerView(const ServerProfile &server, Options options, QWidget *parent = nullptr);
    ~DualPaneFileManagerView() override;

    void shutdown();

    // What runs and waits in the queue ("正在上传“a.txt”，另有 3 项等待。"),
    // or none while nothing does: what closing the view would stop.
    std::optional<QString> transferActivity() const;

    const ServerProfile &server() const { return m_server; }
    std::optional<QString> effectivePassword() const;

    // The toolbar's actions and the remote pane's drop.
    void upload();
    void uploadPaths(const QStringList &paths);
    void download();
    void reloadRemote();

    // For tests and the window.
    LocalFileBrowser *localBrowser() const { return m_local; }
    RemoteFileBrowser *remoteBrowser() const { return m_remote; }
    RemoteFileOperator *fileOperator() const { return m_operator; }
    TransferQueue *transferQueue() const { return m_queue; }
    RemoteEditTransport *editTransport() const { return m_editTransport; }
    // The editor sheet while it shows.
    RemoteTextEditorView *editor() const;
    FilePane *localPane() const { return m_localPane; }
    FilePane *remotePane() const { return m_remotePane; }
    FileTransferToolbar *toolbar() const { return m_toolbar; }
    TransferQueueBar *queueBar() const { return m_queueBar; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QPushButton *closeButton() const { return m_closeButton; }
    QPushButton *actionButton(Side side, const QString &name) const;
    // The prompt, confirmation or sheet open now, if any.
    QDialog *openDialog() const { return m_dialog; }
    // The remote directory menu as it would show now, and the directory
    // actions of a path (both made afresh); a row whose name is escaped
    // gets them disabled.
    QMenu *remoteDirectoryMenu() const { return m_directoryMenu; }
    void fillDirectoryActions(QMenu *menu, const QString &path, bool current, bool escapedName = false);

Q_SIGNALS:
    // The sheet form's "关闭".
    void closeRequested();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct ActionBar {
        QWidget *bar = nullptr;
        QWidget *heading = nullptr;
        QPushButton *newFolder = nullptr;
        QPushButton *rename = nullptr;
        QPushButton *remove = nullptr;
        QPushButton *edit = nullptr;
    };

    QWidget *makeHeader();
    QWidget *makePanes();
    QWidget *makeActionBars();
    QWidget *makeActionBar(Side side, ActionBar &bar);
    // The action bars' headings show only where the strip has room for them.
    void fitActionBars();
    int headingsWidth() const;
    // The panes follow the browsers and the sort settings; the view
    // follows the panes, and the operator, the queue and the toolbar.
    void followBrowsers();
    void followPanes();
    void followWork();
    void refreshActions();
    void refreshLocalPane();
    void refreshRemotePane();
    void refreshToolbar();
    void enqueue(const FileTransferRequests::Batch &batch);

    void localUp();
    void remoteUp();
    void openLocal(const FileEntry &entry);
    void openRemote(const FileEntry &entry);
    void chooseLocalItem();
    void locateChosen(const QString &path);

    void askForName(Side side, bool rename);
    // A rename when `renamed` is given, else a new folder.
    void performNameAction(Side side, const std::optional<FileEntry> &renamed, const QString &value);
    // What the delete confirmation asks: the side and the first names.
    QString deleteQuestion(Side side, const QList<FileEntry> &entries) const;
    // The side's selection, or none (the error line says why) when an
    // entry's shown name is not its name.
    QList<FileEntry> deletableSelection(Side side);
    void askToDelete(Side side);
    void performDelete(Side side);
    void beginRemoteEdit();
    void openEditor(const struct RemoteTextEditorState &state);

    void rebuildDirectoryMenu();
    void askForBookmark(const QString &path);
    void openBookmark(const RemoteDirectoryBookmark &bookmark);
    bool terminalHandOffAllowed(const QString &path) const;
    void showDialog(QDialog *dialog);

    // What the one error line is about: it clears at the next success of
    // the same kind (a save after a failed open, a local rename after a
    // failed local delete), and when a transfer queued after it succeeds.
    enum class ErrorKind { remoteCommand, localCommand, editing, transferRequest, navigation, bookmarks };
    static ErrorKind commandKind(Side side);
    void showError(ErrorKind kind, const QString &message);
    void clearError(ErrorKind kind);
    void noteQueuedBeforeError();

    ServerProfile m_server;
    Options m_options;
    RemoteDirectoryBookmarkStore *m_bookmarks;
    FileSortSettings *m_sorting;
    TransferConflictPolicy m_policy = TransferConflictPolicy::overwrite;
    bool m_appeared = false;
    bool m_shutDown = false;
    std::optional<ErrorKind> m_errorKind;
    bool m_settingError = false;
    // The queue's items when the error line was set.
    QSet<QUuid> m_itemsBeforeError;

    LocalFileBrowser *m_local;
    RemoteFileBrowser *m_remote;
    RemoteFileOperator *m_operator;
    TransferQueue *m_queue;
    RemoteEditTransport *m_editTransport;
    std::optional<CancellationToken> m_openingEditor;
    QPointer<RemoteTextEditorView> m_editor;

    QLineEdit *m_passwordField = nullptr;
    QPushButton *m_closeButton = nullptr;
    FilePane *m_localPane;
    FilePane *m_remotePane;
    ActionBar m_localBar;
    ActionBar m_remoteBar;
    QWidget *m_actionStrip;
    TransferQueueBar *m_queueBar;
    FileTransferToolbar *m_toolbar;
    QMenu *m_directoryMenu;
    QPointer<QDialog> m_dialog;
    QPointer<QDialog> m_chooser;
};
