#include "SSHFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <memory>

using namespace Qt::StringLiterals;

namespace SSHFolderChooser {

QString startFolder()
{
    const QString sshFolder = QDir::homePath() + u"/.ssh"_s;
    return QFileInfo(sshFolder).isDir() ? sshFolder : QDir::homePath();
}

QFileDialog *makePanel(QWidget *parent, const Request &request)
{
    const QString folder = startFolder();
    auto *panel = new QFileDialog(parent, request.title, folder);
    panel->setObjectName(u"sshFolderChooser"_s);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (!request.acceptText.isEmpty())
        panel->setLabelText(QFileDialog::Accept, request.acceptText);
    if (!request.preselectedName.isEmpty())
        panel->selectFile(folder + u'/' + request.preselectedName);
    return panel;
}

std::optional<QString> choose(QWidget *parent, const Request &request)
{
    std::unique_ptr<QFileDialog> panel(makePanel(parent, request));
    if (panel->exec() != QDialog::Accepted || panel->selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(QFileInfo(panel->selectedFiles().constFirst()).absoluteFilePath());
}

} // namespace SSHFolderChooser
