#pragma once
// The sheet through which files move between this computer and a Windows
// server: the profile's private transfer folder, offered to Windows as a
// redirected drive while sharing is on. It opens the folder, shows, copies
// or types the Windows path into the remote session, and switches sharing
// (which prepares the folder and reconnects the tab).

#include <QDialog>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;
class TerminalSession;

class RDPFileTransferSheet : public QDialog {
    Q_OBJECT
public:
    // The drive as Windows users reach it; never built from parts.
    static inline const QString windowsPath = QStringLiteral("\\\\tsclient\\Marrowby");

    // Opens a folder in the desktop's file manager; true when it took it.
    using FolderOpener = std::function<bool(const QString &folder)>;

    explicit RDPFileTransferSheet(TerminalSession *session, QWidget *parent = nullptr);

    // Tests put a stand-in here instead of a real file manager.
    void setFolderOpener(FolderOpener opener) { m_openFolder = std::move(opener); }

    const std::optional<QString> &feedback() const { return m_feedback; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

    void openFolder();
    void copyPath();
    void typePath();
    void toggleSharing();

private:
    QLayout *makeHeader(const QString &subtitle);
    void addLocalFolderSection(QVBoxLayout *column);
    QWidget *makeWindowsSection();
    QWidget *makeMessageRow();
    QLayout *makeButtons();
    void refresh();
    void setMessages(std::optional<QString> feedback, std::optional<QString> error);

    QPointer<TerminalSession> m_session;
    FolderOpener m_openFolder;
    std::optional<QString> m_feedback;
    std::optional<QString> m_errorMessage;

    QWidget *m_windowsSection;
    QPushButton *m_type;
    QWidget *m_messageRow;
    QLabel *m_messageIcon;
    QLabel *m_message;
    QLabel *m_note;
    QPushButton *m_toggle;
};
