/*
 * Keeps a UTF-16 copy of a Scintilla document, m_text, in step with the UTF-8 bytes that Scintilla
 * edits, and passes each finished change on to the binding, the controller and the find bar.
 * Edits, undo and redo reach documentChanged through SCN_MODIFIED; it patches m_text and checks
 * line lengths, then textDidChange reports. Callers give UTF-16 offsets, which bytePosition and
 * utf16Offset translate through the document's line index, so that index has to be right before
 * either is used. A batch of replacements holds the reports back with m_batch and makes one at the
 * end.
 */
#include "SearchableTextEditor.h"

#include "ScintillaHeaders.h"
#include "TextEditorController.h"
#include "TextFindBar.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Scintilla leaves the numbers below 8 to lexers, so this is the first one free for the program's
// own marks.
constexpr int findIndicator = 8;
constexpr int findIndicatorMilliseconds = 900;
constexpr int textInset = 12;

// Scintilla messages with plain integer arguments, one overload for all.
long send(QsciScintilla *area, unsigned int message, unsigned long wParam = 0, long lParam = 0)
{
    return area->SendScintilla(message, wParam, lParam);
}

// The text area with the editing menu in the program's language.
class EditorTextArea : public QsciScintilla
{
public:
    using QsciScintilla::QsciScintilla;

protected:
    // Escape belongs to the sheet around the text: passed on, unhandled.
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only the bare key is passed on; Escape with a modifier still reaches Scintilla.
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
            event->ignore();
            return;
        }
        QsciScintilla::keyPressEvent(event);
    }

    void contextMenuEvent(QContextMenuEvent *event) override
    {
        QMenu menu(this);
        // The states are worked out once, as the menu opens. Copy and select all stay usable in a
        // read-only text, while whatever would change it is greyed out.
        const bool writable = !isReadOnly();
        menu.addAction(u"撤销"_s, this, &QsciScintilla::undo)->setEnabled(writable && isUndoAvailable());
        menu.addAction(u"重做"_s, this, &QsciScintilla::redo)->setEnabled(writable && isRedoAvailable());
        menu.addSeparator();
        menu.addAction(u"剪切"_s, this, &QsciScintilla::cut)->setEnabled(writable && hasSelectedText());
        menu.addAction(u"复制"_s, this, &QsciScintilla::copy)->setEnabled(hasSelectedText());
        menu.addAction(u"粘贴"_s, this, &QsciScintilla::paste)->setEnabled(writable);
        menu.addAction(u"删除"_s, this, &QsciScintilla::removeSelectedText)->setEnabled(writable && hasSelectedText());
        menu.addSeparator();
        // Needs the lambda: triggered() sends its checked flag, which is false here, and
        // selectAll(false) would clear the selection instead.
        menu.addAction(u"全选"_s, this, [this] { selectAll(true); });
        menu.exec(event->globalPos());
    }
};

// The break a new line gets: the file's own first one.
QsciScintilla::EolMode eolModeOf(const QString &text)
{
    // The first break decides, even in a mixed file: "a\r\nb\nc" gives EolWindows. A CR as the
    // very last unit counts as a lone CR, and a text without breaks gets LF. Breaks already in the
    // text are not converted.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n')
            return QsciScintilla::EolUnix;
        if (text[i] == u'\r')
            return i + 1 < text.size() && text[i + 1] == u'\n' ? QsciScintilla::EolWindows : QsciScintilla::EolMac;
    }
    return QsciScintilla::EolUnix;
}

bool isLineBreak(char16_t u) { return u == u'\n' || u == u'\r' || u == 0x85 || u == 0x2028 || u == 0x2029; }

bool hasLineBreak(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isLineBreak(c.unicode()); });
}

// Any line break the document knows ends a line here too.
bool hasLineLongerThan(QStringView text, qsizetype limit)
{
    // Counts UTF-16 units since the last break, and the break itself is not counted. With a limit
    // of 10,000, a line of exactly 10,000 passes and the next unit returns true. CR LF just resets
    // the count twice.
    qsizetype run = 0;
    for (const QChar c : text) {
        if (isLineBreak(c.unicode())) {
            run = 0;
        } else if (++run > limit) {
            return true;
        }
    }
    return false;
}

} // namespace

SearchableTextEditor::SearchableTextEditor(const QString &text, TextEditorController *controller,
                                           TextBinding binding, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_binding(std::move(binding))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_findBar = new TextFindBar(this);
    m_findBar->hide();
    layout->addWidget(m_findBar);

    m_area = new EditorTextArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setUtf8(true);
    // Set from the text before it is loaded; this governs only the breaks typed later.
    m_area->setEolMode(eolModeOf(text));
    m_area->setEolVisibility(false);
    m_area->setAutoIndent(false);
    // A width of 0 hides Scintilla's own margins, such as those for line numbers and folding.
    for (int margin = 0; margin < 5; ++margin)
        m_area->setMarginWidth(margin, 0);
    // Scintilla has blank margins only at the left and right, in pixels; the top and bottom ones
    // come from the layout around the area.
    send(m_area, QsciScintillaBase::SCI_SETMARGINLEFT, 0, textInset);
    send(m_area, QsciScintillaBase::SCI_SETMARGINRIGHT, 0, textInset);
    // A paste keeps its own line breaks, as typed text would.
    send(m_area, QsciScintillaBase::SCI_SETPASTECONVERTENDINGS, 0);
    // Starts the scrollable width at one pixel and lets it grow with the widest line shown;
    // Scintilla's much larger default would let short text scroll sideways into nothing.
    send(m_area, QsciScintillaBase::SCI_SETSCROLLWIDTH, 1);
    send(m_area, QsciScintillaBase::SCI_SETSCROLLWIDTHTRACKING, 1);
    // Fast conversion between the document's bytes and UTF-16 offsets.
    send(m_area, QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    send(m_area, QsciScintillaBase::SCI_INDICSETSTYLE, findIndicator, QsciScintillaBase::INDIC_ROUNDBOX);
    // The overload that takes a colour wants an unsigned long, and adding 0UL gives the constant
    // that type.
    m_area->SendScintilla(QsciScintillaBase::SCI_INDICSETFORE, 0UL + findIndicator, QColor(255, 214, 0));
    send(m_area, QsciScintillaBase::SCI_INDICSETALPHA, findIndicator, 160);
    send(m_area, QsciScintillaBase::SCI_INDICSETUNDER, findIndicator, 1);
    // The text keeps a margin above and below, on the text's own ground.
    auto *ground = new QWidget(this);
    ground->setAutoFillBackground(true);
    ground->setBackgroundRole(QPalette::Base);
    auto *inset = new QVBoxLayout(ground);
    inset->setContentsMargins(0, textInset, 0, textInset);
    inset->addWidget(m_area);
    layout->addWidget(ground, 1);
    setFocusProxy(m_area);

    m_area->setText(text);
    // Read back rather than copied from the argument, so that m_text matches what the document
    // holds even where the conversion to UTF-8 altered something.
    m_text = documentText();
    // Both flags start equal, so a line that is too long from the start emits no
    // wrapLimitedChanged; wrapLimited() already tells it.
    m_longLine = hasLineLongerThan(m_text, longestWrappedLine);
    m_hasLongLine = m_longLine;
    send(m_area, QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    send(m_area, QsciScintillaBase::SCI_GOTOPOS, 0);
    // Connected after the initial text, which is no change.
    connect(m_area, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *bytes, int length) {
                documentChanged(position, type, bytes, length);
            });
    const auto selectionMoved = [this] {
        // Within a batch the caret moves at every step; textDidChange updates the position once at
        // the end.
        if (!m_batch && m_controller)
            m_controller->updatePosition();
    };
    connect(m_area, &QsciScintilla::selectionChanged, this, selectionMoved);
    connect(m_area, &QsciScintilla::cursorPositionChanged, this, selectionMoved);

    m_indicatorTimer = new QTimer(this);
    m_indicatorTimer->setSingleShot(true);
    connect(m_indicatorTimer, &QTimer::timeout, this, [this] {
        send(m_area, QsciScintillaBase::SCI_SETINDICATORCURRENT, findIndicator);
        // Clears the whole text, since edits made while the highlight showed may have moved it.
        send(m_area, QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, send(m_area, QsciScintillaBase::SCI_GETTEXTLENGTH));
    });

    // The editor is handed out last, when the area, m_text and the timer all exist.
    m_findBar->setEditor(this);
    if (m_controller)
        m_controller->setTextView(this);
}

SearchableTextEditor::~SearchableTextEditor() = default;

void SearchableTextEditor::applyLayout(bool wrapLines, double fontSize)
{
    // m_fontSize starts at 0, so the first call with a real size sets the font.
    if (m_fontSize != fontSize) {
        m_fontSize = fontSize;
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSizeF(fontSize);
        font.setWeight(QFont::Normal);
        m_area->setFont(font);
    }
    m_wantsWrap = wrapLines;
    updateWrapping();
}

void SearchableTextEditor::updateWrapping()
{
    // m_wantsWrap keeps the caller's wish, so wrapping comes back by itself once the long line is
    // gone. m_appliedWrap is empty at first, which makes the first call go through whatever the
    // mode.
    const bool wrap = m_wantsWrap && !m_longLine;
    // Setting the same mode lays the whole text out again.
    if (m_appliedWrap == wrap)
        return;
    m_appliedWrap = wrap;
    m_area->setWrapMode(wrap ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    send(m_area, QsciScintillaBase::SCI_SETHSCROLLBAR, wrap ? 0 : 1);
}

bool SearchableTextEditor::wrapsLines() const { return m_area->wrapMode() != QsciScintilla::WrapNone; }

// Both directions go through the document's line index of UTF-16 offsets,
// so only the units within one line are counted, not the whole text.
qsizetype SearchableTextEditor::bytePosition(qsizetype offset) const
{
    const long utf16 = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;
    const long line = send(m_area, QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, offset, utf16);
    const long lineStart = send(m_area, QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long lineOffset = send(m_area, QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line, utf16);
    return send(m_area, QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS, lineStart, long(offset - lineOffset));
}

qsizetype SearchableTextEditor::utf16Offset(qsizetype position) const
{
    const long utf16 = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;
    const long line = send(m_area, QsciScintillaBase::SCI_LINEFROMPOSITION, position);
    const long lineStart = send(m_area, QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long lineOffset = send(m_area, QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, line, utf16);
    return lineOffset + send(m_area, QsciScintillaBase::SCI_COUNTCODEUNITS, lineStart, long(position));
}

qsizetype SearchableTextEditor::lineNumber(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, m_text.size());
    const long line = send(m_area, QsciScintillaBase::SCI_LINEFROMINDEXPOSITION, offset,
                           QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    // Between CR and LF the count has seen the CR; the document's line
    // still holds the whole break.
    const bool insideCrLf = offset > 0 && offset < m_text.size() && m_text[offset - 1] == u'\r' && m_text[offset] == u'\n';
    return line + 1 + (insideCrLf ? 1 : 0);
}

TextRange SearchableTextEditor::selectedRange() const
{
    const long anchor = send(m_area, QsciScintillaBase::SCI_GETANCHOR);
    const long caret = send(m_area, QsciScintillaBase::SCI_GETCURRENTPOS);
    // The caret may stand before the anchor, so the two are sorted; the direction of the selection
    // is not kept.
    const qsizetype start = utf16Offset(std::min(anchor, caret));
    const qsizetype end = utf16Offset(std::max(anchor, caret));
    return {start, end - start};
}

void SearchableTextEditor::setSelectedRange(const TextRange &range)
{
    // Out-of-range values are cut to the text: with 10 units, {8, 5} selects 8 to 10, and a
    // location past the end puts the caret at the end.
    const qsizetype start = std::clamp<qsizetype>(range.location, 0, m_text.size());
    const qsizetype end = std::clamp<qsizetype>(range.location + range.length, start, m_text.size());
    // Puts the anchor at the start and the caret at the end, and scrolls the caret into view.
    send(m_area, QsciScintillaBase::SCI_SETSEL, bytePosition(start), long(bytePosition(end)));
}

void SearchableTextEditor::scrollRangeToVisible(const TextRange &range)
{
    // The second argument has priority in Scintilla, so when the range does not fit the view, its
    // start is what shows.
    send(m_area, QsciScintillaBase::SCI_SCROLLRANGE, bytePosition(range.location + range.length),
         long(bytePosition(range.location)));
}

void SearchableTextEditor::showFindIndicator(const TextRange &range)
{
    // Stopped first, so that a timer left from an earlier match cannot cut this highlight short.
    m_indicatorTimer->stop();
    send(m_area, QsciScintillaBase::SCI_SETINDICATORCURRENT, findIndicator);
    send(m_area, QsciScintillaBase::SCI_INDICATORCLEARRANGE, 0, send(m_area, QsciScintillaBase::SCI_GETTEXTLENGTH));
    const qsizetype start = bytePosition(range.location);
    const qsizetype end = bytePosition(range.location + range.length);
    // An empty range only removes the old highlight.
    if (end > start) {
        send(m_area, QsciScintillaBase::SCI_INDICATORFILLRANGE, start, long(end - start));
        m_indicatorTimer->start(findIndicatorMilliseconds);
    }
}

void SearchableTextEditor::replaceRange(const TextRange &range, const QString &replacement)
{
    replaceRanges({range}, replacement);
}

void SearchableTextEditor::replaceRanges(const QList<TextRange> &ranges, const QString &replacement)
{
    if (ranges.isEmpty())
        return;
    const QByteArray bytes = replacement.toUtf8();
    // Byte positions before any change; replaced from the end, so those
    // still to come keep theirs.
    QList<std::pair<qsizetype, qsizetype>> positions;
    positions.reserve(ranges.size());
    for (const TextRange &range : ranges)
        positions.append({bytePosition(range.location), bytePosition(range.location + range.length)});
    // documentChanged still runs for each replacement and keeps m_text current; only the reports
    // wait.
    m_batch = true;
    send(m_area, QsciScintillaBase::SCI_BEGINUNDOACTION);
    // With "aXbX", both X replaced by "YY", byte 3 goes first and byte 1 is still right. Going
    // forwards, byte 3 would by then hold the b.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        send(m_area, QsciScintillaBase::SCI_SETTARGETRANGE, it->first, long(it->second));
        // The size is passed along, so a NUL in the replacement does not end it; an empty
        // replacement deletes the range.
        m_area->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, uintptr_t(bytes.size()), bytes.constData());
    }
    send(m_area, QsciScintillaBase::SCI_ENDUNDOACTION);
    m_batch = false;
    // A single replacement leaves the caret just after the new text. It is set after the report,
    // when m_batch is off, so the controller hears of this move too.
    const qsizetype end = ranges.constFirst().location + replacement.size();
    textDidChange();
    if (ranges.size() == 1)
        setSelectedRange({end, 0});
}

void SearchableTextEditor::focusText() { m_area->setFocus(Qt::OtherFocusReason); }

void SearchableTextEditor::performTextFinderAction(TextFinderAction action)
{
    switch (action) {
    case TextFinderAction::showFindInterface:
        m_findBar->present(false);
        break;
    case TextFinderAction::showReplaceInterface:
        m_findBar->present(true);
        break;
    case TextFinderAction::nextMatch:
        m_findBar->findNext();
        break;
    case TextFinderAction::previousMatch:
        m_findBar->findPrevious();
        break;
    }
}

QString SearchableTextEditor::decoded(const char *bytes, qsizetype length)
{
    // Without ConvertInitialBom, a U+FEFF at the start of the bytes would vanish from the result,
    // leaving m_text one unit short of the document and every later offset wrong. Stateless makes
    // each call stand alone, with nothing carried over from the one before.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QByteArrayView(bytes, length));
}

QString SearchableTextEditor::documentText() const
{
    // Straight from the document's bytes: QsciScintilla::text() would drop
    // a leading byte-order mark.
    const long length = send(m_area, QsciScintillaBase::SCI_GETLENGTH);
    // Scintilla's pointer holds only until the document changes, so the bytes are decoded at once.
    return decoded(reinterpret_cast<const char *>(send(m_area, QsciScintillaBase::SCI_GETCHARACTERPOINTER)), length);
}

// No report is needed here: the area's own change notifications bring m_text up to date.
void SearchableTextEditor::undo() { m_area->undo(); }

void SearchableTextEditor::redo() { m_area->redo(); }

// Only the changed bytes are decoded: a keystroke in a large file costs no
// decoding of the whole document.
void SearchableTextEditor::documentChanged(int position, int type, const char *bytes, int length)
{
    const bool inserted = type & QsciScintillaBase::SC_MOD_INSERTTEXT;
    // SCN_MODIFIED also tells of styling, markers and the like, which leave the text as it was.
    if (!inserted && !(type & QsciScintillaBase::SC_MOD_DELETETEXT))
        return;
    // The document's index of UTF-16 line offsets goes wrong past a change
    // that joins a CR and an LF into one break or parts them: built anew.
    const auto byteAt = [this](long at) { return char(send(m_area, QsciScintillaBase::SCI_GETCHARAT, at)); };
    const char before = position > 0 ? byteAt(position - 1) : '\0';
    // The change is already made: after an insertion the next byte follows the new ones, after a
    // deletion it has moved up to position.
    const char after = byteAt(position + (inserted ? length : 0));
    if (length > 0
        && ((before == '\r' && after == '\n') || (before == '\r' && bytes[0] == '\n')
            || (bytes[length - 1] == '\r' && after == '\n'))) {
        // The index is reference counted and this is its only holder here, so releasing drops it
        // and allocating counts all lines anew. It has to happen before utf16Offset below relies
        // on it.
        send(m_area, QsciScintillaBase::SCI_RELEASELINECHARACTERINDEX, QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
        send(m_area, QsciScintillaBase::SCI_ALLOCATELINECHARACTERINDEX, QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16);
    }
    const QString units = decoded(bytes, length);
    // Nothing before position has changed, so the offset found in the new document also fits
    // m_text, which is still the old text.
    const qsizetype at = utf16Offset(position);
    if (inserted)
        m_text.insert(at, units);
    else
        m_text.remove(at, units.size());
    ++m_revision;
    // While no line is too long, only the lines the change touched can have
    // grown past the limit; a long line ends only by a removal or a break.
    if (!m_hasLongLine) {
        const long first = send(m_area, QsciScintillaBase::SCI_LINEFROMPOSITION, position);
        // An insertion may span several lines; a deletion leaves one, perhaps joined from two:
        // 6,000 and 5,000 units become 11,000 and are caught here.
        const long last = send(m_area, QsciScintillaBase::SCI_LINEFROMPOSITION, position + (inserted ? length : 0));
        const long utf16 = QsciScintillaBase::SC_LINECHARACTERINDEX_UTF16;
        const qsizetype from = send(m_area, QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, first, utf16);
        // The last line has no following line start, so the end of the text stands in for it.
        const qsizetype to = last + 1 < send(m_area, QsciScintillaBase::SCI_GETLINECOUNT)
                               ? send(m_area, QsciScintillaBase::SCI_INDEXPOSITIONFROMLINE, last + 1, utf16)
                               : m_text.size();
        m_hasLongLine = hasLineLongerThan(QStringView(m_text).sliced(from, to - from), longestWrappedLine);
    } else if (!inserted || hasLineBreak(units)) {
        // The whole text is scanned, since shortening one long line may leave another.
        m_hasLongLine = hasLineLongerThan(m_text, longestWrappedLine);
    }
    textDidChange();
}

void SearchableTextEditor::textDidChange()
{
    // replaceRanges calls again once m_batch is off.
    if (m_batch)
        return;
    // m_longLine moves only here, so a batch that makes a line too long and then short again emits
    // nothing. The signal follows updateWrapping, so a receiver that asks wrapsLines() gets the
    // new mode.
    if (m_hasLongLine != m_longLine) {
        m_longLine = m_hasLongLine;
        updateWrapping();
        Q_EMIT wrapLimitedChanged(m_longLine);
    }
    if (m_binding)
        m_binding(m_text);
    if (m_controller) {
        m_controller->updatePosition();
        m_controller->setMessage(std::nullopt);
    }
    m_findBar->textChanged();
}
