#include "TextFindBar.h"

#include "SearchableTextEditor.h"
#include "SymbolButton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Matches that do not overlap, from the start: what replace all replaces
// and the count shows.
QList<TextRange> matchesIn(const QString &text, const QString &needle, Qt::CaseSensitivity cs)
{
    QList<TextRange> ranges;
    for (qsizetype at = text.indexOf(needle, 0, cs); at >= 0; at = text.indexOf(needle, at + needle.size(), cs))
        ranges.append({at, needle.size()});
    return ranges;
}

} // namespace

TextFindBar::TextFindBar(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);

    auto *findRow = new QHBoxLayout;
    findRow->setSpacing(6);
    m_find = new QLineEdit(this);
    m_find->setObjectName(u"findField"_s);
    m_find->setPlaceholderText(u"查找"_s);
    m_find->setClearButtonEnabled(true);
    m_find->installEventFilter(this);
    findRow->addWidget(m_find, 1);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(80);
    findRow->addWidget(m_status);
    auto *previous = new SymbolButton(u"chevron.up"_s, u"上一个匹配"_s, this);
    auto *next = new SymbolButton(u"chevron.down"_s, u"下一个匹配"_s, this);
    findRow->addWidget(previous);
    findRow->addWidget(next);
    m_matchCase = new QCheckBox(u"区分大小写"_s, this);
    findRow->addWidget(m_matchCase);
    auto *done = new QPushButton(u"完成"_s, this);
    done->setAutoDefault(false);
    findRow->addWidget(done);
    layout->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto *replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    replaceRow->setSpacing(6);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(u"replaceField"_s);
    m_replace->setPlaceholderText(u"替换为"_s);
    m_replace->installEventFilter(this);
    replaceRow->addWidget(m_replace, 1);
    auto *replaceOne = new QPushButton(u"替换"_s, m_replaceRow);
    auto *replaceEvery = new QPushButton(u"全部替换"_s, m_replaceRow);
    for (QPushButton *button : {replaceOne, replaceEvery}) {
        button->setAutoDefault(false);
        replaceRow->addWidget(button);
    }
    layout->addWidget(m_replaceRow);
    m_replaceRow->hide();

    connect(m_find, &QLineEdit::textEdited, this, &TextFindBar::searchIncrementally);
    connect(previous, &QToolButton::clicked, this, &TextFindBar::findPrevious);
    connect(next, &QToolButton::clicked, this, &TextFindBar::findNext);
    connect(m_matchCase, &QCheckBox::toggled, this, &TextFindBar::updateCount);
    connect(done, &QPushButton::clicked, this, &TextFindBar::dismiss);
    connect(replaceOne, &QPushButton::clicked, this, &TextFindBar::replaceCurrent);
    connect(replaceEvery, &QPushButton::clicked, this, &TextFindBar::replaceAll);
    // Escape here closes the bar, not the sheet around it.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &TextFindBar::dismiss);
}

void TextFindBar::setEditor(SearchableTextEditor *editor) { m_editor = editor; }

void TextFindBar::present(bool withReplace)
{
    if (m_editor) {
        // A one-line selection is what the user most likely wants to find.
        const TextRange selection = m_editor->selectedRange();
        const QString selected = m_editor->text().mid(selection.location, selection.length);
        if (!selected.isEmpty() && !selected.contains(u'\n') && !selected.contains(u'\r'))
            m_find->setText(selected);
    }
    m_replaceRow->setVisible(withReplace);
    show();
    m_find->setFocus(Qt::ShortcutFocusReason);
    m_find->selectAll();
    m_notice.clear();
    updateCount();
}

void TextFindBar::dismiss()
{
    hide();
    if (m_editor)
        m_editor->focusText();
}

bool TextFindBar::replaceShown() const { return isVisible() && m_replaceRow->isVisible(); }

QString TextFindBar::statusText() const { return m_status->text(); }

Qt::CaseSensitivity TextFindBar::caseSensitivity() const
{
    return m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

void TextFindBar::select(const TextRange &range)
{
    m_editor->setSelectedRange(range);
    m_editor->scrollRangeToVisible(range);
    m_editor->showFindIndicator(range);
}

void TextFindBar::searchIncrementally()
{
    m_notice.clear();
    if (!m_editor || m_find->text().isEmpty()) {
        updateCount();
        return;
    }
    // From the start of the selection, so a match that still fits stays.
    const QString &text = m_editor->text();
    const QString needle = m_find->text();
    const qsizetype from = m_editor->selectedRange().location;
    qsizetype at = text.indexOf(needle, from, caseSensitivity());
    if (at < 0)
        at = text.indexOf(needle, 0, caseSensitivity());
    if (at >= 0)
        select({at, needle.size()});
    updateCount();
}

void TextFindBar::findNext() { find(true); }

void TextFindBar::findPrevious() { find(false); }

void TextFindBar::find(bool forward)
{
    if (!m_editor)
        return;
    if (m_find->text().isEmpty()) {
        present(false);
        return;
    }
    const QString &text = m_editor->text();
    const QString needle = m_find->text();
    const TextRange selection = m_editor->selectedRange();
    qsizetype at = -1;
    if (forward) {
        at = text.indexOf(needle, selection.location + selection.length, caseSensitivity());
        if (at < 0)
            at = text.indexOf(needle, 0, caseSensitivity());
    } else {
        if (selection.location > 0)
            at = text.lastIndexOf(needle, selection.location - 1, caseSensitivity());
        if (at < 0)
            at = text.lastIndexOf(needle, -1, caseSensitivity());
    }
    m_notice.clear();
    if (at >= 0)
        select({at, needle.size()});
    updateCount();
}

void TextFindBar::replaceCurrent()
{
    if (!m_editor || m_find->text().isEmpty())
        return;
    const TextRange selection = m_editor->selectedRange();
    const QString selected = m_editor->text().mid(selection.location, selection.length);
    if (selected.compare(m_find->text(), caseSensitivity()) == 0)
        m_editor->replaceRange(selection, m_replace->text());
    findNext();
}

void TextFindBar::replaceAll()
{
    if (!m_editor || m_find->text().isEmpty())
        return;
    const QList<TextRange> ranges = matchesIn(m_editor->text(), m_find->text(), caseSensitivity());
    m_editor->replaceRanges(ranges, m_replace->text());
    m_notice = u"已替换 %1 处"_s.arg(ranges.size());
    updateCount();
}

void TextFindBar::textChanged()
{
    if (isVisible())
        updateCount();
}

void TextFindBar::updateCount()
{
    if (!m_notice.isEmpty()) {
        m_status->setText(m_notice);
        return;
    }
    if (!m_editor || m_find->text().isEmpty()) {
        m_status->clear();
        return;
    }
    const qsizetype matches = matchesIn(m_editor->text(), m_find->text(), caseSensitivity()).size();
    m_status->setText(matches == 0 ? u"未找到"_s : u"%1 个匹配"_s.arg(matches));
}

bool TextFindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (watched == m_replace)
                replaceCurrent();
            else if (key->modifiers() & Qt::ShiftModifier)
                findPrevious();
            else
                findNext();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
