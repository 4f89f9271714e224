#include "FileNameText.h"

namespace FileNameText {

namespace {

// Length of the valid UTF-8 sequence at i and its code point, or 0.
int sequenceAt(QByteArrayView bytes, qsizetype i, char32_t *codePoint)
{
    const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char b0 = byte(i);
    int length = 0;
    char32_t c = 0;
    if (b0 < 0x80) {
        *codePoint = b0;
        return 1;
    } else if (b0 >= 0xc2 && b0 <= 0xdf) {
        length = 2;
        c = b0 & 0x1f;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        length = 3;
        c = b0 & 0x0f;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        length = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    for (int k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3f);
    }
    // Overlong forms, surrogates and values past the last plane.
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff))
        || (c >= 0xd800 && c <= 0xdfff))
        return 0;
    *codePoint = c;
    return length;
}

// The same characters StartDirectory refuses in a path.
bool isPrintable(char32_t c)
{
    if (c < 0x80)
        return c >= 0x20 && c != 0x7f;
    if (c == 0x85 || c == 0x2028 || c == 0x2029)
        return false;
    const auto category = QChar::category(c);
    return category != QChar::Other_Control && category != QChar::Other_Format;
}

void appendHex(QString &out, unsigned char b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    out += u"\\x";
    out += QLatin1Char(digits[b >> 4]);
    out += QLatin1Char(digits[b & 0xf]);
}

bool isCapitalHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether the name holds a piece that the escaped form writes: "\\" or
// "\x" with two capital hex digits.
bool readsAsEscaped(QByteArrayView bytes)
{
    for (qsizetype i = bytes.indexOf('\\'); i >= 0 && i + 1 < bytes.size(); i = bytes.indexOf('\\', i + 1)) {
        if (bytes[i + 1] == '\\')
            return true;
        if (bytes[i + 1] == 'x' && i + 3 < bytes.size() && isCapitalHexDigit(bytes[i + 2])
            && isCapitalHexDigit(bytes[i + 3]))
            return true;
    }
    return false;
}

} // namespace

Decoded decode(QByteArrayView bytes)
{
    bool clean = !readsAsEscaped(bytes);
    for (qsizetype i = 0; i < bytes.size() && clean;) {
        char32_t c = 0;
        const int length = sequenceAt(bytes, i, &c);
        if (length == 0 || !isPrintable(c))
            clean = false;
        i += length;
    }
    if (clean)
        return {QString::fromUtf8(bytes), false};

    QString out;
    out.reserve(bytes.size() * 2);
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = sequenceAt(bytes, i, &c);
        if (length == 0) {
            appendHex(out, static_cast<unsigned char>(bytes[i]));
            ++i;
            continue;
        }
        if (c == U'\\')
            out += u"\\\\";
        else if (isPrintable(c))
            out += QString::fromUcs4(&c, 1);
        else
            for (int k = 0; k < length; ++k)
                appendHex(out, static_cast<unsigned char>(bytes[i + k]));
        i += length;
    }
    return {out, true};
}

QByteArray unescape(const QString &escaped)
{
    QByteArray out;
    QString plain;
    const auto flush = [&] {
        out += plain.toUtf8();
        plain.clear();
    };
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == u'\\' && i + 1 < escaped.size() && escaped[i + 1] == u'\\') {
            flush();
            out += '\\';
            ++i;
        } else if (escaped[i] == u'\\' && i + 3 < escaped.size() && escaped[i + 1] == u'x') {
            flush();
            out += static_cast<char>(escaped.mid(i + 2, 2).toUInt(nullptr, 16));
            i += 3;
        } else {
            plain += escaped[i];
        }
    }
    flush();
    return out;
}

bool isEscapeLookalike(const QString &escaped)
{
    const QByteArray bytes = unescape(escaped);
    for (qsizetype i = 0; i < bytes.size();) {
        char32_t c = 0;
        const int length = sequenceAt(bytes, i, &c);
        if (length == 0 || !isPrintable(c))
            return false;
        i += length;
    }
    return readsAsEscaped(bytes);
}

bool isEntryName(QByteArrayView bytes)
{
    return !bytes.isEmpty() && bytes != "." && bytes != ".." && !bytes.contains('/');
}

} // namespace FileNameText
