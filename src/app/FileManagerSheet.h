#pragma once
// The window's file-manager sheet: a fixed-size dialog around one
// DualPaneFileManagerView of the profile, which is not embedded (it has its
// own "关闭"). Closing the sheet shuts the view down, ending its running
// scp; the view's "关闭" closes the sheet. While transfers run or wait,
// Escape, "关闭", the window's close button and the hand-off of a folder to
// a terminal tab (which closes the sheet) first ask (naming what runs and
// waits); "取消", the question's default, keeps everything running.
//
//     auto *sheet = new FileManagerSheet(profile, store->password(profile), openInTerminal, parent);

#include "ServerProfile.h"

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

class DualPaneFileManagerView;

class FileManagerSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize size{980, 650};
    // The least it shrinks to on a small screen.
    static constexpr QSize minimumSize{640, 420};
    // size, within a screen's available size.
    static QSize fittedSize(const QSize &available);

    // openDirectoryInTerminal: the view's hand-off of a remote folder to a
    // new terminal tab (see DualPaneFileManagerView::Options).
    FileManagerSheet(const ServerProfile &profile, const std::optional<QString> &password,
                     std::function<void(const QString &path)> openDirectoryInTerminal, QWidget *parent = nullptr);
    ~FileManagerSheet() override;

    DualPaneFileManagerView *view() const { return m_view; }
    // The question asked before closing, while it shows.
    QDialog *closeQuestion() const { return m_question; }

    void reject() override;

private:
    // stopped: what the stop button does once clicked.
    void askToClose(const QString &activity, const QString &stopText, std::function<void()> stopped);

    DualPaneFileManagerView *m_view;
    QPointer<QDialog> m_question;
};
