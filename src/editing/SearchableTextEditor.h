#pragma once
// The editor's plain-text view: a QScintilla text area (which keeps every
// byte it is given, CR LF, lone CR and the Unicode breaks included, through
// edits and undo) under our own find and replace bar. Positions exchanged
// with it are UTF-16 offsets into the model text.
//
// The initial text is set once; from then on the view is the only source
// of the text and reports every change through the text binding, then
// recounts the controller's figures and clears its notice. The initial
// text is not an undo step.

#include "TextEditorNavigation.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QsciScintilla;
class QTimer;
class TextEditorController;
class TextFindBar;

// The find actions the sheet sends, numbered as the text-finder actions
// they stand for.
enum class TextFinderAction {
    showFindInterface = 1,
    nextMatch = 2,
    previousMatch = 3,
    showReplaceInterface = 12,
};

class SearchableTextEditor : public QWidget
{
    Q_OBJECT
public:
    using TextBinding = std::function<void(const QString &)>;

    SearchableTextEditor(const QString &text, TextEditorController *controller, TextBinding binding,
                         QWidget *parent = nullptr);
    ~SearchableTextEditor() override;

    // Font size in points (the monospaced system font) and wrapping to the
    // view's width. An unchanged size leaves the font alone: setting it
    // lays the whole text out again. Wrapping is asked for, not promised:
    // while a line is longer than longestWrappedLine, laying it out again
    // on every keystroke would cost more than a frame, so it is not wrapped.
    void applyLayout(bool wrapLines, double fontSize);
    double fontSize() const { return m_fontSize; }
    bool wrapsLines() const;
    // Wrapping is off for a line that is too long.
    bool wrapLimited() const { return m_longLine; }

    static constexpr qsizetype longestWrappedLine = 10'000;

    const QString &text() const { return m_text; }
    // Counts the changes of the text: figures taken at one revision stay
    // true until the next.
    quint64 revision() const { return m_revision; }
    // The line's number as the status bar counts it (LF, CR and CR LF
    // breaks before the offset, plus one), from the document's line index.
    qsizetype lineNumber(qsizetype offset) const;
    TextRange selectedRange() const;
    void setSelectedRange(const TextRange &range);
    void scrollRangeToVisible(const TextRange &range);
    // A brief highlight of the range.
    void showFindIndicator(const TextRange &range);
    // Replaces the range as one undo step.
    void replaceRange(const TextRange &range, const QString &replacement);
    // Replaces every range (ascending, not overlapping) as one undo step.
    void replaceRanges(const QList<TextRange> &ranges, const QString &replacement);
    void focusText();

    void performTextFinderAction(TextFinderAction action);
    void undo();
    void redo();

    QsciScintilla *textArea() const { return m_area; }
    TextFindBar *findBar() const { return m_findBar; }

Q_SIGNALS:
    void wrapLimitedChanged(bool limited);

private:
    void documentChanged(int position, int type, const char *bytes, int length);
    void textDidChange();
    void updateWrapping();
    static QString decoded(const char *bytes, qsizetype length);
    QString documentText() const;
    qsizetype bytePosition(qsizetype utf16Offset) const;
    qsizetype utf16Offset(qsizetype bytePosition) const;

    TextEditorController *m_controller;
    TextBinding m_binding;
    QsciScintilla *m_area = nullptr;
    TextFindBar *m_findBar = nullptr;
    QTimer *m_indicatorTimer = nullptr;
    QString m_text;
    double m_fontSize = 0;
    bool m_batch = false;
    bool m_wantsWrap = false;
    bool m_longLine = false;
    // Whether the text has a line that is too long, and whether the
    // wrapping follows it yet (not within a batch of replacements).
    bool m_hasLongLine = false;
    quint64 m_revision = 0;
    std::optional<bool> m_appliedWrap;
};
