/*
 * Lets the user pick one existing file or folder: accept() checks the selection, stores its
 * absolute path for chosenPath() and closes the panel.
 */
#include "LocalItemChooser.h"

#include <QFileInfo>
#include <QLineEdit>

using namespace Qt::StringLiterals;

LocalItemChooser::LocalItemChooser(const QString &folder, QWidget *parent)
    : QFileDialog(parent, u"选择本地文件或文件夹"_s, folder)
{
    setObjectName(u"localItemChooser"_s);
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFile);
    setFilter(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    setLabelText(QFileDialog::Accept, u"选择"_s);
    setLabelText(QFileDialog::LookIn, u"选择文件后在本地列表中定位；选择文件夹后浏览该目录。"_s);
}

void LocalItemChooser::accept()
{
    const QStringList selected = selectedFiles();
    if (selected.size() != 1)
        return;
    const QFileInfo info(selected.first());
    // exists() follows links, so a link whose target is gone passes only through isSymLink().
    if (!info.exists() && !info.isSymLink())
        return;
    m_chosen = info.absoluteFilePath();
    // QFileDialog::accept() would enter a chosen folder in this file mode and keep the panel open.
    QDialog::accept();
}
