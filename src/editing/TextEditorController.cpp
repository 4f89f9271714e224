#include "TextEditorController.h"

#include "SearchableTextEditor.h"

using namespace Qt::StringLiterals;

TextEditorController::TextEditorController(QObject *parent)
    : QObject(parent)
{
}

void TextEditorController::setTextView(SearchableTextEditor *view)
{
    m_textView = view;
    m_countedRevision.reset();
}

void TextEditorController::setMessage(const std::optional<QString> &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void TextEditorController::updatePosition()
{
    if (!m_textView)
        return;
    const TextRange selection = m_textView->selectedRange();
    // A keystroke reports its change and its caret move: counted once.
    if (m_countedRevision == m_textView->revision() && m_countedSelection == selection)
        return;
    m_countedRevision = m_textView->revision();
    m_countedSelection = selection;
    const CaretPosition next = TextEditorNavigation::caretPosition(
        m_textView->text(), selection.location, selection.length, m_textView->lineNumber(selection.location));
    if (next.line != m_position.line) {
        m_position.line = next.line;
        Q_EMIT lineChanged(next.line);
    }
    if (next.column != m_position.column) {
        m_position.column = next.column;
        Q_EMIT columnChanged(next.column);
    }
    if (next.selectedCount != m_position.selectedCount) {
        m_position.selectedCount = next.selectedCount;
        Q_EMIT selectedCountChanged(next.selectedCount);
    }
}

void TextEditorController::jump(qint64 line)
{
    if (!m_textView)
        return;
    const auto range = TextEditorNavigation::rangeOfLine(line, m_textView->text());
    if (!range) {
        setMessage(u"行号超出了文件范围。"_s);
        return;
    }
    setMessage(std::nullopt);
    if (m_textView->window())
        m_textView->focusText();
    m_textView->setSelectedRange(*range);
    m_textView->scrollRangeToVisible(*range);
    m_textView->showFindIndicator(*range);
    updatePosition();
}

void TextEditorController::performTextFinderAction(TextFinderAction action)
{
    if (m_textView)
        m_textView->performTextFinderAction(action);
}

void TextEditorController::undo()
{
    if (m_textView)
        m_textView->undo();
}

void TextEditorController::redo()
{
    if (m_textView)
        m_textView->redo();
}
