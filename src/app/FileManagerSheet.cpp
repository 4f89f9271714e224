#include "FileManagerSheet.h"

#include "DualPaneFileManagerView.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

FileManagerSheet::FileManagerSheet(const ServerProfile &profile, const std::optional<QString> &password,
                                   std::function<void(const QString &path)> openDirectoryInTerminal,
                                   QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"fileManagerSheet"_s);
    setWindowTitle(u"文件管理器"_s);
    setFixedSize(size);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    DualPaneFileManagerView::Options options;
    options.password = password;
    options.embedded = false;
    options.openDirectoryInTerminal = std::move(openDirectoryInTerminal);
    m_view = new DualPaneFileManagerView(profile, std::move(options), this);
    layout->addWidget(m_view);
    connect(m_view, &DualPaneFileManagerView::closeRequested, this, &QDialog::reject);
    connect(this, &QDialog::finished, m_view, &DualPaneFileManagerView::shutdown);
}
