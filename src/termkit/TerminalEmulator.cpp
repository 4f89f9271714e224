#include "TerminalEmulatorPrivate.h"

#include <algorithm>

using namespace TermKitDetail;

namespace {

// libvterm writes mode 1015's report without the offset of 32 on the
// button that urxvt and xterm add: CSI button;column;row M.
void addUrxvtOffset(QByteArray &out, qsizetype from)
{
    qsizetype number = -1;
    if (out.at(from) == '\x9b')
        number = from + 1;
    else if (out.mid(from, 2) == "\x1b[")
        number = from + 2;
    const qsizetype semicolon = number < 0 ? -1 : out.indexOf(';', number);
    if (semicolon < 0)
        return;
    bool ok = false;
    const int button = out.mid(number, semicolon - number).toInt(&ok);
    if (ok)
        out.replace(number, semicolon - number, QByteArray::number(button + 32));
}

VTermModifier toVTerm(Qt::KeyboardModifiers m)
{
    int mod = VTERM_MOD_NONE;
    if (m & Qt::ShiftModifier)
        mod |= VTERM_MOD_SHIFT;
    if (m & Qt::AltModifier)
        mod |= VTERM_MOD_ALT;
    if (m & Qt::ControlModifier)
        mod |= VTERM_MOD_CTRL;
    return VTermModifier(mod);
}

} // namespace

void TerminalEmulator::Private::flush()
{
    if (altPending) {
        altPending = false;
        Q_EMIT q->alternateScreenChanged(screen.isAlternate());
    }
    if (titlePending) {
        titlePending = false;
        Q_EMIT q->titleChanged(title);
    }
    if (!directoriesPending.isEmpty()) {
        const QStringList dirs = std::exchange(directoriesPending, {});
        for (const QString &dir : dirs)
            Q_EMIT q->directoryChanged(dir);
    }
    if (bellPending) {
        bellPending = false;
        Q_EMIT q->bell();
    }
    if (!pendingOutput.isEmpty())
        Q_EMIT q->bytesToSend(std::exchange(pendingOutput, {}));
    if (std::exchange(mends.echoed, false))
        Q_EMIT q->changed();
}

void TerminalEmulator::Private::applyCursorStyle()
{
    VTermValue shape;
    shape.number = defaultShape == TerminalCursorShape::Underline ? VTERM_PROP_CURSORSHAPE_UNDERLINE
        : defaultShape == TerminalCursorShape::Bar               ? VTERM_PROP_CURSORSHAPE_BAR_LEFT
                                                                 : VTERM_PROP_CURSORSHAPE_BLOCK;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORSHAPE, &shape);
    VTermValue blink;
    blink.boolean = defaultBlink;
    vterm_state_set_termprop(state, VTERM_PROP_CURSORBLINK, &blink);
}

// Typed text is shown as well while SRM is reset.
void TerminalEmulator::Private::echoFrom(qsizetype typedFrom)
{
    if (mends.localEcho && pendingOutput.size() > typedFrom) {
        const QByteArray typed = pendingOutput.mid(typedFrom);
        scanner.write(typed.constData(), std::size_t(typed.size()));
        mends.echoed = true;
    }
}

TerminalEmulator::TerminalEmulator(int rows, int columns, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(std::max(1, rows), std::max(1, columns)))
{
    d->q = this;
    d->scanner.setInterestingFinals(Private::InterestingFinals);
    d->vt = vterm_new(d->rows, d->columns);
    vterm_set_utf8(d->vt, 1);
    vterm_output_set_callback(d->vt, &Private::onOutput, d.get());
    d->state = vterm_obtain_state(d->vt);
    vterm_state_set_callbacks(d->state, &Private::stateCallbacks(), d.get());
    vterm_state_set_unrecognised_fallbacks(d->state, &Private::fallbackCallbacks(), d.get());
    vterm_state_reset(d->state, 1);
    d->applyCursorStyle();
    d->pendingOutput.clear();
    d->altPending = d->titlePending = d->bellPending = false;
}

TerminalEmulator::~TerminalEmulator()
{
    vterm_free(d->vt);
    if (d->widthProbe)
        vterm_free(d->widthProbe);
}

void TerminalEmulator::feed(const QByteArray &bytes)
{
    feed(bytes.constData(), std::size_t(bytes.size()));
}

void TerminalEmulator::feed(const char *bytes, std::size_t length)
{
    if (length == 0)
        return;
    d->output(bytes, length);
    d->flush();
    Q_EMIT changed();
}

int TerminalEmulator::rows() const { return d->rows; }
int TerminalEmulator::columns() const { return d->columns; }

void TerminalEmulator::resize(int rows, int columns)
{
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == d->rows && columns == d->columns)
        return;
    // libvterm keeps scrolling margins that no longer fit a shorter grid and
    // then moves rows by a negative size, which corrupts memory. xterm resets
    // the margins on a resize; so does the kit: libvterm is told before it
    // resizes, whatever set them (it also takes "\e([5r" for margins), and
    // the screen resets its own as it resizes.
    {
        VTermPos at;
        vterm_state_get_cursorpos(d->state, &at);
        d->inject("\x1b[r");
        const QByteArray back = "\x1b[" + QByteArray::number(at.row + 1) + ';' + QByteArray::number(at.col + 1) + 'H';
        d->inject(back.constData());
    }
    vterm_set_size(d->vt, rows, columns);
    d->lane.pendingWrapUnknown = true; // libvterm may or may not keep a pending wrap
    d->keepCursorInside();
    d->updateHalfColumns();
    // libvterm keeps its double-width marks by row number, the kit moves
    // them with their lines: libvterm is told where they went.
    d->giveLineMarks();
    VTermPos pos;
    vterm_state_get_cursorpos(d->state, &pos);
    d->cursorRow = std::clamp(pos.row, 0, rows - 1);
    d->cursorColumn = std::clamp(pos.col, 0, columns - 1);
    d->flush();
    Q_EMIT sizeChanged(rows, columns);
    Q_EMIT changed();
}

int TerminalEmulator::historySize() const { return d->screen.history().size(); }
quint64 TerminalEmulator::scrolledLineCount() const { return d->screen.history().pushedCount(); }

TerminalCell TerminalEmulator::cell(int row, int column) const
{
    if (column < 0 || column >= d->columns || row >= d->rows || row < -historySize())
        return {};
    if (row >= 0)
        return d->screen.line(row).cells[column];
    std::vector<TerminalCell> scratch;
    d->screen.history().unpack(-row - 1, d->columns, scratch, nullptr);
    return scratch[column];
}

QString TerminalEmulator::cellText(int row, int column) const
{
    if (column < 0 || column >= d->columns || row >= d->rows || row < -historySize())
        return {};
    std::vector<TerminalCell> scratch;
    std::vector<std::pair<int, std::u32string>> marksStorage;
    const TerminalCell *c;
    const std::vector<std::pair<int, std::u32string>> *marks;
    if (row >= 0) {
        const TerminalLine &l = d->screen.line(row);
        c = &l.cells[column];
        marks = &l.marks;
    } else {
        d->screen.history().unpack(-row - 1, d->columns, scratch, &marksStorage);
        c = &scratch[column];
        marks = &marksStorage;
    }
    if (c->character == 0)
        return {};
    std::u32string s(1, c->character);
    if (c->attributes & TerminalCell::Combining)
        for (const auto &m : *marks)
            if (m.first == column)
                s += m.second;
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

QString TerminalEmulator::lineText(int row) const
{
    return lineText(row, 0, d->columns - 1);
}

QString TerminalEmulator::lineText(int row, int fromColumn, int toColumn) const
{
    if (row >= d->rows || row < -historySize())
        return {};
    std::vector<TerminalCell> scratch;
    std::vector<std::pair<int, std::u32string>> marksStorage;
    const std::vector<TerminalCell> *cells;
    const std::vector<std::pair<int, std::u32string>> *marks;
    if (row >= 0) {
        cells = &d->screen.line(row).cells;
        marks = &d->screen.line(row).marks;
    } else {
        d->screen.history().unpack(-row - 1, d->columns, scratch, &marksStorage);
        cells = &scratch;
        marks = &marksStorage;
    }
    std::u32string s;
    const int last = std::min(toColumn, int(cells->size()) - 1);
    for (int col = std::max(0, fromColumn); col <= last; ++col) {
        const TerminalCell &c = (*cells)[col];
        if (c.attributes & TerminalCell::WideContinuation)
            continue;
        s.push_back(c.character ? c.character : U' ');
        if (c.attributes & TerminalCell::Combining)
            for (const auto &m : *marks)
                if (m.first == col)
                    s += m.second;
    }
    while (!s.empty() && s.back() == U' ')
        s.pop_back();
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

std::span<const TerminalCell> TerminalEmulator::line(int row, std::vector<TerminalCell> &scratch) const
{
    if (row >= d->rows || row < -historySize()) {
        scratch.assign(d->columns, TerminalCell{});
        return scratch;
    }
    if (row >= 0)
        return d->screen.line(row).cells;
    d->screen.history().unpack(-row - 1, d->columns, scratch, nullptr);
    return scratch;
}

TerminalLineAttribute TerminalEmulator::lineAttribute(int row) const
{
    if (row >= d->rows || row < -historySize())
        return TerminalLineAttribute::Normal;
    return row >= 0 ? d->screen.lineAttribute(row) : d->screen.history().attribute(-row - 1);
}

int TerminalEmulator::cursorRow() const { return d->cursorRow; }
int TerminalEmulator::cursorColumn() const { return d->cursorColumn; }
bool TerminalEmulator::isCursorVisible() const { return d->cursorVisible; }
TerminalCursorShape TerminalEmulator::cursorShape() const { return d->cursorShape; }
bool TerminalEmulator::isCursorBlinking() const { return d->cursorBlink; }

void TerminalEmulator::setCursorStyle(TerminalCursorShape shape, bool blinking)
{
    d->defaultShape = shape;
    d->defaultBlink = blinking;
    d->applyCursorStyle();
    Q_EMIT changed();
}

bool TerminalEmulator::isAlternateScreen() const { return d->screen.isAlternate(); }
bool TerminalEmulator::isReverseVideo() const { return d->reverseVideo; }
TerminalMouseMode TerminalEmulator::mouseMode() const { return d->mouseMode; }
QString TerminalEmulator::title() const { return d->title; }

void TerminalEmulator::setDirectLaneEnabled(bool enabled)
{
    d->lane.enabled = enabled;
}

void TerminalEmulator::setColorScheme(const TerminalColorScheme &scheme)
{
    d->colours = scheme;
}

bool TerminalEmulator::sendKey(int qtKey, Qt::KeyboardModifiers modifiers, const QString &text, bool keypad)
{
    const qsizetype typedFrom = d->pendingOutput.size();
    const VTermModifier mod = toVTerm(modifiers);
    auto key = [&](VTermKey k) {
        vterm_keyboard_key(d->vt, k, mod);
        return true;
    };
    bool handled = false;
    if (keypad) {
        switch (qtKey) {
        case Qt::Key_0: case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4:
        case Qt::Key_5: case Qt::Key_6: case Qt::Key_7: case Qt::Key_8: case Qt::Key_9:
            handled = key(VTermKey(VTERM_KEY_KP_0 + (qtKey - Qt::Key_0)));
            break;
        case Qt::Key_Asterisk: handled = key(VTERM_KEY_KP_MULT); break;
        case Qt::Key_Plus: handled = key(VTERM_KEY_KP_PLUS); break;
        case Qt::Key_Comma: handled = key(VTERM_KEY_KP_COMMA); break;
        case Qt::Key_Minus: handled = key(VTERM_KEY_KP_MINUS); break;
        case Qt::Key_Period: handled = key(VTERM_KEY_KP_PERIOD); break;
        case Qt::Key_Slash: handled = key(VTERM_KEY_KP_DIVIDE); break;
        case Qt::Key_Equal: handled = key(VTERM_KEY_KP_EQUAL); break;
        default: break;
        }
    }
    if (!handled) {
        // Shift and Ctrl leave Enter, Tab, Backspace and Escape as they are,
        // as in xterm, but for Ctrl+Backspace (^H): libvterm sends CSI u
        // forms for them, which a shell takes for typed text.
        const VTermModifier altOnly = VTermModifier(mod & VTERM_MOD_ALT);
        auto plainKey = [&](VTermKey k) {
            vterm_keyboard_key(d->vt, k, altOnly);
            return true;
        };
        switch (qtKey) {
        case Qt::Key_Return: case Qt::Key_Enter: handled = plainKey(VTERM_KEY_ENTER); break;
        case Qt::Key_Tab: handled = plainKey(VTERM_KEY_TAB); break;
        case Qt::Key_Backtab:
            if (altOnly)
                d->pendingOutput.append('\x1b');
            vterm_keyboard_key(d->vt, VTERM_KEY_TAB, VTERM_MOD_SHIFT);
            handled = true;
            break;
        case Qt::Key_Backspace:
            if (modifiers & Qt::ControlModifier) {
                if (altOnly)
                    d->pendingOutput.append('\x1b');
                d->pendingOutput.append('\b');
                handled = true;
            } else {
                handled = plainKey(VTERM_KEY_BACKSPACE);
            }
            break;
        case Qt::Key_Escape: handled = plainKey(VTERM_KEY_ESCAPE); break;
        case Qt::Key_Up: handled = key(VTERM_KEY_UP); break;
        case Qt::Key_Down: handled = key(VTERM_KEY_DOWN); break;
        case Qt::Key_Left: handled = key(VTERM_KEY_LEFT); break;
        case Qt::Key_Right: handled = key(VTERM_KEY_RIGHT); break;
        case Qt::Key_Insert: handled = key(VTERM_KEY_INS); break;
        case Qt::Key_Delete: handled = key(VTERM_KEY_DEL); break;
        case Qt::Key_Home: handled = key(VTERM_KEY_HOME); break;
        case Qt::Key_End: handled = key(VTERM_KEY_END); break;
        case Qt::Key_PageUp: handled = key(VTERM_KEY_PAGEUP); break;
        case Qt::Key_PageDown: handled = key(VTERM_KEY_PAGEDOWN); break;
        default:
            if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
                handled = key(VTermKey(VTERM_KEY_FUNCTION(1 + qtKey - Qt::Key_F1)));
            break;
        }
    }
    if (!handled && (modifiers & Qt::ControlModifier)) {
        // Control characters the classic way: Ctrl+letter, Ctrl+[ \ ] ^ _,
        // Ctrl+Space and Ctrl+@ (NUL), Ctrl+? (DEL).
        int c = -1;
        if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
            c = qtKey - Qt::Key_A + 1;
        else if (qtKey == Qt::Key_Space || qtKey == Qt::Key_At || qtKey == Qt::Key_2)
            c = 0;
        else if (qtKey >= Qt::Key_BracketLeft && qtKey <= Qt::Key_Underscore)
            c = qtKey - Qt::Key_At;
        else if (qtKey >= Qt::Key_3 && qtKey <= Qt::Key_7)
            c = 0x1b + (qtKey - Qt::Key_3);
        else if (qtKey == Qt::Key_8 || qtKey == Qt::Key_Question)
            c = 0x7f;
        else if (qtKey == Qt::Key_Slash)
            c = 0x1f;
        if (c >= 0) {
            if (modifiers & Qt::AltModifier)
                d->pendingOutput.append('\x1b');
            d->pendingOutput.append(char(c));
            handled = true;
        }
    }
    if (!handled && !text.isEmpty()) {
        const QList<uint> ucs = text.toUcs4();
        bool printable = true;
        for (uint u : ucs)
            if (u < 0x20 || u == 0x7f)
                printable = false;
        if (printable) {
            if (modifiers & Qt::AltModifier)
                d->pendingOutput.append('\x1b');
            d->pendingOutput.append(text.toUtf8());
            handled = true;
        }
    }
    d->echoFrom(typedFrom);
    d->flush();
    return handled;
}

void TerminalEmulator::sendText(const QString &text)
{
    if (text.isEmpty())
        return;
    const qsizetype typedFrom = d->pendingOutput.size();
    d->pendingOutput.append(text.toUtf8());
    d->echoFrom(typedFrom);
    d->flush();
}

void TerminalEmulator::paste(const QString &text)
{
    if (text.isEmpty())
        return;
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    t.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    // Pasted text is text, as in xterm: a control in it would act as a
    // key (ESC, ^C, ^U) or, as ESC [201~, end a bracketed paste early.
    // Only tabs and line ends stay; the rest, C1 and DEL too, become blanks.
    for (QChar &ch : t) {
        const char16_t u = ch.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\r') || (u >= 0x7f && u <= 0x9f))
            ch = QLatin1Char(' ');
    }
    const qsizetype typedFrom = d->pendingOutput.size();
    vterm_keyboard_start_paste(d->vt);
    d->pendingOutput.append(t.toUtf8());
    vterm_keyboard_end_paste(d->vt);
    d->echoFrom(typedFrom);
    d->flush();
}

void TerminalEmulator::mouseMove(int row, int column, Qt::KeyboardModifiers modifiers)
{
    if (d->mouseMode == TerminalMouseMode::None)
        return;
    const qsizetype from = d->pendingOutput.size();
    vterm_mouse_move(d->vt, std::clamp(row, 0, d->rows - 1), std::clamp(column, 0, d->columns - 1), toVTerm(modifiers));
    if (d->mends.mouseEncoding == 1015 && d->pendingOutput.size() > from)
        addUrxvtOffset(d->pendingOutput, from);
    d->flush();
}

void TerminalEmulator::mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers)
{
    if (d->mouseMode == TerminalMouseMode::None)
        return;
    const qsizetype from = d->pendingOutput.size();
    // X10's mode reports a press of one of the first three buttons, and
    // no modifiers; libvterm still hears of the rest, to know what is held.
    vterm_mouse_button(d->vt, button, pressed, d->mends.x10Mouse ? VTERM_MOD_NONE : toVTerm(modifiers));
    if (d->mends.x10Mouse && (!pressed || button > 3))
        d->pendingOutput.truncate(from);
    if (d->mends.mouseEncoding == 1015 && d->pendingOutput.size() > from)
        addUrxvtOffset(d->pendingOutput, from);
    d->flush();
}

void TerminalEmulator::focusIn()
{
    vterm_state_focus_in(d->state);
    d->flush();
}

void TerminalEmulator::focusOut()
{
    vterm_state_focus_out(d->state);
    d->flush();
}
