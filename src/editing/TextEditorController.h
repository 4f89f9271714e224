#pragma once
// The editor sheet's way to its text view: find, replace, undo, go to line,
// and the figures of its status bar (caret line and column, characters
// selected, a one-line notice). It never keeps the text view alive: the
// pointer turns null when the view goes, and every operation then does
// nothing.

#include "TextEditorNavigation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

class SearchableTextEditor;
enum class TextFinderAction;

class TextEditorController : public QObject
{
    Q_OBJECT
public:
    explicit TextEditorController(QObject *parent = nullptr);

    SearchableTextEditor *textView() const { return m_textView; }
    void setTextView(SearchableTextEditor *view);

    qsizetype line() const { return m_position.line; }
    qsizetype column() const { return m_position.column; }
    qsizetype selectedCount() const { return m_position.selectedCount; }
    std::optional<QString> message() const { return m_message; }
    void setMessage(const std::optional<QString> &message);

    // Recounts line, column and selection from the text view's text and
    // selection (the line from the view's line index, the column from the
    // start of the caret's line), unless neither changed since the last.
    void updatePosition();
    // Selects and reveals the line (focus to the text, a brief highlight),
    // or says "行号超出了文件范围。" and leaves the selection alone.
    void jump(qint64 line);

    void performTextFinderAction(TextFinderAction action);
    void undo();
    void redo();

Q_SIGNALS:
    void lineChanged(qsizetype line);
    void columnChanged(qsizetype column);
    void selectedCountChanged(qsizetype count);
    void messageChanged();

private:
    QPointer<SearchableTextEditor> m_textView;
    CaretPosition m_position;
    std::optional<quint64> m_countedRevision;
    TextRange m_countedSelection;
    std::optional<QString> m_message;
};
