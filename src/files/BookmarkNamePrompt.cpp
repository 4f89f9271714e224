#include "BookmarkNamePrompt.h"

#include "NamedColors.h"
#include "PathText.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

BookmarkNamePrompt::BookmarkNamePrompt(const BookmarkDraft &draft, std::function<bool(const QString &)> save,
                                       QWidget *parent)
    : QDialog(parent), m_saveAction(std::move(save))
{
    setObjectName(u"bookmarkNamePrompt"_s);
    setWindowTitle(draft.isRename ? u"重命名目录书签"_s : u"收藏远程目录"_s);
    setFixedWidth(420);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto *title = new QLabel(windowTitle());
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    column->addWidget(title);
    auto *path = new PlainTextLabel(draft.path);
    QFont mono = path->font();
    mono.setFamily(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    path->setFont(mono);
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TextStyle::setSecondary(path);
    column->addWidget(path);
    auto *form = new QFormLayout;
    m_field = new QLineEdit(draft.name);
    m_field->setPlaceholderText(u"名称"_s);
    m_field->setAccessibleName(u"书签名称"_s);
    form->addRow(u"书签名称"_s, m_field);
    column->addLayout(form);
    m_error = new PlainTextLabel;
    TextStyle::setCaptionFont(m_error);
    TextColor::set(m_error, NamedColors::red());
    m_error->hide();
    column->addWidget(m_error);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"取消"_s);
    m_save = new QPushButton(u"保存"_s);
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    column->addLayout(buttons);

    const auto update = [this] { m_save->setEnabled(!m_field->text().trimmed().isEmpty()); };
    connect(m_field, &QLineEdit::textChanged, this, update);
    connect(m_field, &QLineEdit::returnPressed, this, &BookmarkNamePrompt::trySave);
    connect(m_save, &QPushButton::clicked, this, &BookmarkNamePrompt::trySave);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    update();
}

QString BookmarkNamePrompt::proposedName(const QString &path)
{
    return PathText::lastComponent(path);
}

void BookmarkNamePrompt::trySave()
{
    if (!m_save->isEnabled())
        return;
    if (m_saveAction && m_saveAction(m_field->text())) {
        accept();
        return;
    }
    m_error->setText(u"请输入不含控制字符的书签名称。"_s);
    m_error->show();
}
