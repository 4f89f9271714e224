/*
 * Shows the store's snippets as grouped rows and turns keys into moves between them. A change in
 * the store throws all the rows away and builds new ones, so what must outlast a rebuild is kept
 * outside them: the marked snippet's id and whether sending is enabled. Focus and key events of
 * the scroll area and of the row buttons pass through eventFilter(), which moves the mark or the
 * focus. Deleting goes to the store, whose change signal then leads back to rebuild(), while
 * sending is left to whoever listens to runRequested().
 */
#include "SnippetListView.h"

#include "CommandSnippetStore.h"
#include "ElidingLabel.h"
#include "FocusFrame.h"
#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Gives equal keys to texts that look the same: "é" as U+00E9 and as "e" with U+0301 both become
// U+00E9.
QString composed(const QString &text) { return text.normalized(QString::NormalizationForm_C); }

} // namespace

// One snippet's row; it shows the keyboard's mark while its list has the focus.
class SnippetRow : public QWidget {
public:
    SnippetRow(const QUuid &id, QPushButton *send, QPushButton *remove) : m_id(id), m_send(send), m_remove(remove) {}
    const QUuid &id() const { return m_id; }
    QPushButton *sendButton() const { return m_send; }
    QPushButton *deleteButton() const { return m_remove; }
    void setMarked(bool marked)
    {
        // Every refresh calls this on each row, so only the rows whose mark changes are repainted.
        if (m_marked == marked)
            return;
        m_marked = marked;
        update();
    }
    bool isMarked() const { return m_marked; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_marked)
            return;
        QPainter painter(this);
        FocusFrame::paint(painter, QRectF(rect()), palette());
    }

private:
    QUuid m_id;
    // Both buttons become children of the row when its layout takes them; these pointers don't own
    // them.
    QPushButton *m_send;
    QPushButton *m_remove;
    bool m_marked = false;
};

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
    m_scroll = scroll;
    scroll->setObjectName(u"snippetList"_s);
    scroll->setAccessibleName(u"命令片段"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The filter sees the arrow keys before the scroll area would use them to scroll.
    scroll->installEventFilter(this);
    auto *content = new QWidget;
    m_layout = new QVBoxLayout(content);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the spare height, so a short list stays at the top; rebuild() inserts the
    // rows before it.
    m_layout->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    connect(m_store, &CommandSnippetStore::snippetsChanged, this, &SnippetListView::rebuild);
    connect(m_store, &CommandSnippetStore::errorMessageChanged, this, &SnippetListView::refreshError);
    // The signals report later changes only, so the present state is read once here. This needs
    // the layout, the scroll area and the error label to exist already.
    rebuild();
    refreshError();
}

// Collects the snippets under their composed group text and then sorts the groups. Snippets in
// groups b, a, b give b with the first and third, and a with the second; sorting puts a first and
// leaves the order inside b alone. A snippet keeps its group as it was written, only the section's
// text is composed.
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
        // The two orders differ beyond U+FFFF: U+1F600 starts with the unit 0xD83D and would come
        // before U+FF01, but by code points it comes after.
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
    // Kept as well as applied, because rebuild() gives this state to the buttons it creates later.
    m_sendEnabled = enabled;
    for (QPushButton *button : std::as_const(m_sendButtons))
        button->setEnabled(enabled);
}

QPushButton *SnippetListView::sendButton(const QUuid &snippetID) const
{
    // Finds the button by the object name rebuild() gave it. The search starts at the current
    // rows, since replaced ones stay children of the scrolled widget until they are deleted and
    // may hold a button of the same name.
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
    // The lists are emptied before the focus moves below: the list's focus event runs
    // refreshMarks(), which must not walk rows that are about to go.
    m_sendButtons.clear();
    m_rowWidgets.clear();
    // A row's button that had the keyboard goes with its row (a delete):
    // the keyboard stays on the list.
    if (m_rows && m_rows->isAncestorOf(QApplication::focusWidget()))
        m_scroll->setFocus(Qt::OtherFocusReason);
    if (m_rows) {
        m_layout->removeWidget(m_rows);
        // Deletion has to wait, since this may run inside the click of a delete button in these
        // very rows; deleting them at once would destroy the button while it is still sending its
        // signal.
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
            auto *send = new QPushButton(Icons::symbol(u"paperplane"_s), u"发送"_s);
            auto *remove = new QPushButton(Icons::symbol(u"trash"_s), QString());
            auto *row = new SnippetRow(snippet.id, send, remove);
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
            // The width a long command asks for is ignored, so it is cut to the room left instead
            // of pushing the buttons out of view; there is no horizontal scroll bar to reach them
            // with.
            command->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            QFont caption = mono;
            // Only the size comes from the caption font; the family stays the fixed-width one.
            caption.setPointSizeF(TextStyle::captionFont(name->font()).pointSizeF());
            command->setFont(caption);
            TextStyle::setSecondary(command);
            texts->addWidget(name);
            texts->addWidget(command);
            line->addLayout(texts, 1);
            send->setObjectName(u"send-"_s + idText);
            // In the panel (a dialog) no send button may answer Return by default.
            send->setAutoDefault(false);
            // A rebuild while sending is disabled must not bring back enabled buttons.
            send->setEnabled(m_sendEnabled);
            // The lambda holds its own copy of the snippet, so it doesn't depend on m_sections,
            // which the next rebuild replaces.
            connect(send, &QPushButton::clicked, this, [this, snippet] { Q_EMIT runRequested(snippet); });
            m_sendButtons << send;
            line->addWidget(send);
            // Without an icon the button would be blank, so it shows its text instead.
            if (remove->icon().isNull())
                remove->setText(u"删除"_s);
            remove->setObjectName(u"delete-"_s + idText);
            remove->setAutoDefault(false);
            remove->setAccessibleName(u"删除"_s);
            remove->setToolTip(u"删除"_s);
            connect(remove, &QPushButton::clicked, this, [this, snippet] { m_store->remove(snippet); });
            line->addWidget(remove);
            // Reached from the marked row only, never by Tab.
            for (QPushButton *button : {send, remove}) {
                // This policy keeps Tab away but still lets setFocus() in the key handlers reach
                // the button.
                button->setFocusPolicy(Qt::ClickFocus);
                button->installEventFilter(this);
            }
            m_rowWidgets << row;
            column->addWidget(row);
        }
    }
    m_layout->insertWidget(0, m_rows);
    // An empty list is no stop: there is nothing to mark or move to.
    m_scroll->setFocusPolicy(m_rowWidgets.isEmpty() ? Qt::NoFocus : Qt::StrongFocus);
    // New rows start without a mark, so the remembered one is applied to them.
    refreshMarks();
}

QWidget *SnippetListView::rowList() const { return m_scroll; }

std::optional<QUuid> SnippetListView::markedSnippet() const
{
    // The remembered id counts only while a row has it. With nothing marked yet, or after the
    // marked snippet is deleted, the first row stands in; m_marked itself is not changed.
    for (const SnippetRow *row : m_rowWidgets) {
        if (m_marked == row->id())
            return m_marked;
    }
    return m_rowWidgets.isEmpty() ? std::nullopt : std::optional(m_rowWidgets.first()->id());
}

void SnippetListView::mark(int row)
{
    if (m_rowWidgets.isEmpty())
        return;
    // Callers may step past either end: with three rows, -1 becomes 0 and 3 becomes 2, so Up on
    // the first row and Down on the last one stay put.
    row = std::clamp(row, 0, int(m_rowWidgets.size()) - 1);
    m_marked = m_rowWidgets[row]->id();
    refreshMarks();
    m_scroll->ensureWidgetVisible(m_rowWidgets[row], 0, 0);
}

void SnippetListView::refreshMarks()
{
    const std::optional<QUuid> marked = markedSnippet();
    // The frame shows only while the list itself has the focus. With the focus on a row's button
    // no row is framed, though the mark is still remembered.
    const bool focused = m_scroll->hasFocus();
    for (SnippetRow *row : std::as_const(m_rowWidgets))
        row->setMarked(focused && marked == row->id());
}

QList<QPushButton *> SnippetListView::rowButtons(int row) const
{
    QList<QPushButton *> buttons;
    if (row < 0 || row >= m_rowWidgets.size())
        return buttons;
    // Disabled buttons are left out: while sending is off, Right from the list goes straight to
    // the delete button. A row out of range, such as the -1 of a failed search, gives an empty
    // list.
    for (QPushButton *button : {m_rowWidgets[row]->sendButton(), m_rowWidgets[row]->deleteButton()}) {
        if (button->isEnabled())
            buttons << button;
    }
    return buttons;
}

bool SnippetListView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            refreshMarks();
        // True swallows the key; false lets the scroll area handle it, as with Tab or Page Down.
        if (event->type() == QEvent::KeyPress)
            return listKeyPressed(static_cast<QKeyEvent *>(event));
        return QWidget::eventFilter(watched, event);
    }
    auto *button = qobject_cast<QPushButton *>(watched);
    if (!button)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // A button clicked or entered: its row is the marked one.
        for (const SnippetRow *row : std::as_const(m_rowWidgets)) {
            // No repaint is needed here, as the list doesn't have the focus now; the frame appears
            // at this row when the focus returns to the list.
            if (row->isAncestorOf(button))
                m_marked = row->id();
        }
    }
    if (event->type() == QEvent::KeyPress)
        return buttonKeyPressed(button, static_cast<QKeyEvent *>(event));
    return QWidget::eventFilter(watched, event);
}

bool SnippetListView::listKeyPressed(const QKeyEvent *event)
{
    // The keypad flag is ignored because arrow keys can carry it, on macOS and on a numeric
    // keypad. Keys with Shift, Ctrl or the like are not handled here.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || m_rowWidgets.isEmpty())
        return false;
    const std::optional<QUuid> marked = markedSnippet();
    int current = 0;
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        if (m_rowWidgets[i]->id() == marked)
            current = i;
    }
    switch (event->key()) {
    case Qt::Key_Up:
        mark(current - 1);
        return true;
    case Qt::Key_Down:
        mark(current + 1);
        return true;
    case Qt::Key_Home:
        mark(0);
        return true;
    case Qt::Key_End:
        mark(int(m_rowWidgets.size()) - 1);
        return true;
    case Qt::Key_Right:
        // The button is scrolled into view first, since the marked row may have been scrolled
        // away.
        if (const QList<QPushButton *> buttons = rowButtons(current); !buttons.isEmpty()) {
            m_scroll->ensureWidgetVisible(buttons.first(), 0, 0);
            buttons.first()->setFocus(Qt::TabFocusReason);
        }
        return true;
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Sending or deleting takes a move into the row first.
        return true;
    default:
        return false;
    }
}

bool SnippetListView::buttonKeyPressed(QPushButton *button, const QKeyEvent *event)
{
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    int row = -1;
    for (int i = 0; i < m_rowWidgets.size(); ++i) {
        if (m_rowWidgets[i]->isAncestorOf(button))
            row = i;
    }
    const QList<QPushButton *> buttons = rowButtons(row);
    // The position among the enabled buttons decides the move: Left from delete (1) goes to send
    // (0), and Left from send goes back to the list. While sending is off, delete is at 0 and Left
    // leaves the row at once. A button not found gives -1, which also leads Left to the list.
    const qsizetype at = buttons.indexOf(button);
    switch (event->key()) {
    case Qt::Key_Left:
        if (at > 0)
            buttons[at - 1]->setFocus(Qt::BacktabFocusReason);
        else
            m_scroll->setFocus(Qt::BacktabFocusReason);
        return true;
    case Qt::Key_Right:
        if (at >= 0 && at + 1 < buttons.size())
            buttons[at + 1]->setFocus(Qt::TabFocusReason);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        m_scroll->setFocus(Qt::OtherFocusReason);
        // Up and Down leave the buttons and mark the neighbouring row: Down on a button of row 1
        // puts the focus on the list with row 2 marked.
        mark(row + (event->key() == Qt::Key_Up ? -1 : 1));
        return true;
    default:
        // Space goes on to the button and presses it, which is how the keyboard sends or deletes.
        return false;
    }
}

void SnippetListView::refreshError()
{
    const std::optional<QString> message = m_store->errorMessage();
    m_error->setText(message.value_or(QString()));
    // Visibility follows whether there is a message, so the line takes no room while there is
    // none.
    m_error->setVisible(message.has_value());
}
