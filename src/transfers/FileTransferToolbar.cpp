#include "FileTransferToolbar.h"

#include "Icons.h"
#include "SegmentedControl.h"
#include "TextStyle.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

using namespace Qt::StringLiterals;

FileTransferToolbar::FileTransferToolbar(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_MacSmallSize);

    m_options = new QWidget(this);
    m_options->setObjectName(u"conflictOptions"_s);
    auto *optionsRow = new QHBoxLayout(m_options);
    optionsRow->setContentsMargins(0, 0, 0, 0);
    optionsRow->setSpacing(8);
    auto *caption = new QLabel(u"同名文件"_s, m_options);
    caption->setObjectName(u"conflictCaption"_s);
    TextStyle::makeCaption(caption);
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    optionsRow->addWidget(caption, 0, Qt::AlignVCenter);

    m_segments = new SegmentedControl(m_options);
    m_segments->setObjectName(u"conflictPicker"_s);
    m_segments->setAccessibleName(u"同名文件处理方式"_s);
    m_segments->setToolTip(u"上传或下载遇到同名文件时，选择覆盖、跳过或自动重命名"_s);
    m_segments->setFixedWidth(pickerWidth);
    for (TransferConflictPolicy policy : allCases<TransferConflictPolicy>()) {
        const int index = m_segments->addSegment(text(policy));
        if (policy == m_policy)
            m_segments->setCurrentIndex(index);
    }
    connect(m_segments, &SegmentedControl::activated, this, [this](int id) {
        const TransferConflictPolicy policy = allCases<TransferConflictPolicy>()[id];
        if (policy == m_policy)
            return;
        m_policy = policy;
        Q_EMIT conflictPolicyChanged(policy);
    });
    optionsRow->addWidget(m_segments, 0, Qt::AlignVCenter);

    m_buttons = new QWidget(this);
    m_buttons->setObjectName(u"transferButtons"_s);
    auto *buttonsRow = new QHBoxLayout(m_buttons);
    buttonsRow->setContentsMargins(0, 0, 0, 0);
    buttonsRow->setSpacing(8);
    m_uploadButton = new QPushButton(Icons::symbol(u"arrow.right"_s), u"上传到右侧"_s, m_buttons);
    m_uploadButton->setObjectName(u"upload"_s);
    m_downloadButton = new QPushButton(Icons::symbol(u"arrow.left"_s), u"下载到左侧"_s, m_buttons);
    m_downloadButton->setObjectName(u"download"_s);
    for (QPushButton *button : {m_uploadButton, m_downloadButton}) {
        button->setEnabled(false);
        buttonsRow->addWidget(button, 0, Qt::AlignVCenter);
    }
    connect(m_uploadButton, &QPushButton::clicked, this, &FileTransferToolbar::upload);
    connect(m_downloadButton, &QPushButton::clicked, this, &FileTransferToolbar::download);

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    arrange();
}

void FileTransferToolbar::setConflictPolicy(TransferConflictPolicy policy)
{
    m_policy = policy;
    const auto cases = allCases<TransferConflictPolicy>();
    m_segments->setCurrentIndex(int(std::find(cases.begin(), cases.end(), policy) - cases.begin()));
}

void FileTransferToolbar::setCanUpload(bool can) { m_uploadButton->setEnabled(can); }

void FileTransferToolbar::setCanDownload(bool can) { m_downloadButton->setEnabled(can); }

int FileTransferToolbar::wideWidth() const
{
    return m_options->sizeHint().width() + wideSpacing + wideMinimumGap + wideSpacing
           + m_buttons->sizeHint().width();
}

int FileTransferToolbar::narrowHeight() const
{
    return m_options->sizeHint().height() + narrowSpacing + m_buttons->sizeHint().height();
}

QSize FileTransferToolbar::sizeHint() const
{
    return {wideWidth(), std::max(m_options->sizeHint().height(), m_buttons->sizeHint().height())};
}

QSize FileTransferToolbar::minimumSizeHint() const
{
    return {std::max(m_options->sizeHint().width(), m_buttons->sizeHint().width()), narrowHeight()};
}

int FileTransferToolbar::heightForWidth(int width) const
{
    return width >= wideWidth() ? sizeHint().height() : narrowHeight();
}

void FileTransferToolbar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange();
}

bool FileTransferToolbar::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
        arrange();
    return QWidget::event(event);
}

void FileTransferToolbar::arrange()
{
    const QSize options = m_options->sizeHint();
    const QSize buttons = m_buttons->sizeHint();
    const bool wide = width() >= wideWidth();
    if (wide) {
        const int rowHeight = std::max({options.height(), buttons.height(), height()});
        m_options->setGeometry(0, (rowHeight - options.height()) / 2, options.width(), options.height());
        m_buttons->setGeometry(width() - buttons.width(), (rowHeight - buttons.height()) / 2, buttons.width(),
                               buttons.height());
    } else {
        m_options->setGeometry(0, 0, options.width(), options.height());
        m_buttons->setGeometry(std::max(0, width() - buttons.width()), options.height() + narrowSpacing,
                               buttons.width(), buttons.height());
    }
    if (wide != m_wide) {
        m_wide = wide;
        updateGeometry(); // the height follows the arrangement
    }
}
