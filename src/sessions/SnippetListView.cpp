#include "SnippetListView.h"

#include "CommandSnippetStore.h"
#include "ElidingLabel.h"
#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString composed(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

} // namespace

SnippetListView::SnippetListView(CommandSnippetStore *store, QWidget *parent) : QWidget(parent), m_store(store)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_error = new PlainTextLabel;
    m_error->setObjectName(u"snippetError"_s);
    m_error->setWordWrap(true);
    TextColor::set(m_error, NamedColors::red());
    outer->addWidget(m_error);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(m_store, &CommandSnippetStore::snippetsChanged, this, &SnippetListView::rebuild);
    connect(m_store, &CommandSnippetStore::errorMessageChanged, this, &SnippetListView::refreshError);
    rebuild();
    refreshError();
}

QList<SnippetListView::Section> SnippetListView::sections(const QList<CommandSnippet> &snippets)
{
    QList<Section> result;
    for (const CommandSnippet &snippet : snippets) {
        const QString key = composed(snippet.group);
        auto it = std::find_if(result.begin(), result.end(), [&](const Section &s) { return s.group == key; });
        if (it == result.end()) {
            result.append({key, {snippet}});
        } else {
            it->snippets << snippet;
        }
    }
    // QString's operator< compares UTF-16 units; by code points is what counts.
    std::stable_sort(result.begin(), result.end(), [](const Section &a, const Section &b) {
        const QList<uint> left = a.group.toUcs4();
        const QList<uint> right = b.group.toUcs4();
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
    });
    return result;
}

void SnippetListView::setSendEnabled(bool enabled)
{
    if (m_sendEnabled == enabled)
        return;
    m_sendEnabled = enabled;
    for (QPushButton *button : std::as_const(m_sendButtons))
        button->setEnabled(enabled);
}

QPushButton *SnippetListView::sendButton(const QUuid &snippetID) const
{
    return m_rows ? m_rows->findChild<QPushButton *>(u"send-"_s + snippetID.toString(QUuid::WithoutBraces))
                  : nullptr;
}

QPushButton *SnippetListView::deleteButton(const QUuid &snippetID) const
{
    return m_rows ? m_rows->findChild<QPushButton *>(u"delete-"_s + snippetID.toString(QUuid::WithoutBraces))
                  : nullptr;
}

void SnippetListView::rebuild()
{
    m_sections = sections(m_store->snippets());
    m_sendButtons.clear();
    if (m_rows) {
        m_layout->removeWidget(m_rows);
        m_rows->deleteLater();
    }
    m_rows = new QWidget;
    auto *column = new QVBoxLayout(m_rows);
    column->setContentsMargins(4, 0, 4, 0);
    column->setSpacing(4);
    const QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    for (const Section &section : std::as_const(m_sections)) {
        auto *header = new PlainTextLabel(section.group);
        header->setObjectName(u"snippetGroup"_s);
        QFont bold = header->font();
        bold.setBold(true);
        header->setFont(bold);
        column->addWidget(header);
        for (const CommandSnippet &snippet : section.snippets) {
            const QString idText = snippet.id.toString(QUuid::WithoutBraces);
            auto *row = new QWidget;
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(6, 2, 6, 2);
            line->setSpacing(10);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            auto *name = new PlainTextLabel(snippet.name);
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            auto *command = new ElidingLabel(snippet.command, Qt::ElideRight);
            command->setMinimumWidth(40);
            command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            QFont caption = mono;
            caption.setPointSizeF(TextStyle::captionFont(name->font()).pointSizeF());
            command->setFont(caption);
            TextStyle::setSecondary(command);
            texts->addWidget(name);
            texts->addWidget(command);
            line->addLayout(texts, 1);
            auto *send = new QPushButton(Icons::symbol(u"paperplane"_s), u"发送"_s);
            send->setObjectName(u"send-"_s + idText);
            // In the panel (a dialog) no send button may answer Return by default.
            send->setAutoDefault(false);
            send->setEnabled(m_sendEnabled);
            connect(send, &QPushButton::clicked, this, [this, snippet] { Q_EMIT runRequested(snippet); });
            m_sendButtons << send;
            line->addWidget(send);
            auto *remove = new QPushButton(Icons::symbol(u"trash"_s), QString());
            if (remove->icon().isNull())
                remove->setText(u"删除"_s);
            remove->setObjectName(u"delete-"_s + idText);
            remove->setAutoDefault(false);
            remove->setAccessibleName(u"删除"_s);
            remove->setToolTip(u"删除"_s);
            connect(remove, &QPushButton::clicked, this, [this, snippet] { m_store->remove(snippet); });
            line->addWidget(remove);
            column->addWidget(row);
        }
    }
    m_layout->insertWidget(0, m_rows);
}

void SnippetListView::refreshError()
{
    const std::optional<QString> message = m_store->errorMessage();
    m_error->setText(message.value_or(QString()));
    m_error->setVisible(message.has_value());
}
