#pragma once
// The open panel for a file of the user's ssh set-up (a private key, an
// OpenSSH client configuration): it starts in ~/.ssh (the home folder when
// there is none), shows hidden files, can preselect a name, and answers the
// chosen file's absolute, clean path, or nothing when the user cancels.
// The portable panel is used, since only it shows hidden files everywhere.
//
//     const std::optional<QString> key = SSHFolderChooser::choose(
//         this, {.title = u"选择 SSH 私钥文件"_s, .acceptText = u"使用此私钥"_s});

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace SSHFolderChooser {

struct Request {
    QString title;
    QString acceptText;       // empty: the panel's own "打开"
    QString preselectedName;  // such as "config"; empty: nothing chosen
};

// ~/.ssh when it exists, else the home folder.
QString startFolder();
// The panel, set up but not shown (tests drive it through this).
QFileDialog *makePanel(QWidget *parent, const Request &request);
// Runs the panel modally.
std::optional<QString> choose(QWidget *parent, const Request &request);

} // namespace SSHFolderChooser
