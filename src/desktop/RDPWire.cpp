#include "RDPWire.h"

#include "SecretWipe.h"

#include <cerrno>
#include <unistd.h>

namespace RDPWire {

namespace {

constexpr qsizetype headerLength = 5;
constexpr qsizetype frameHeaderLength = 8;

// Exactly count bytes, or nothing at a clean end before the first byte.
std::expected<std::optional<QByteArray>, WireError> readExactly(int fd, qsizetype count, bool allowEOF)
{
    QByteArray buffer(count, Qt::Uninitialized);
    qsizetype have = 0;
    while (have < count) {
        const ssize_t got = ::read(fd, buffer.data() + have, size_t(count - have));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(WireError::readFailed);
        }
        if (got == 0) {
            if (allowEOF && have == 0)
                return std::optional<QByteArray>();
            return std::unexpected(WireError::corrupt);
        }
        have += got;
    }
    return std::optional<QByteArray>(std::move(buffer));
}

bool lengthAllowed(char type, std::uint32_t length)
{
    switch (type) {
    case 'F':
        return length <= maxFrameLength;
    case 'S':
        return length == 0;
    case 'C':
    case 'E':
        return length <= maxTextLength;
    default:
        return false;
    }
}

bool isHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); }

// An empty text travels as "-", any other as its Base64.
void appendField(QByteArray &line, const QByteArray &utf8)
{
    line += ' ';
    if (utf8.isEmpty()) {
        line += '-';
        return;
    }
    QByteArray encoded = utf8.toBase64();
    line += encoded;
    SecretWipe::wipe(encoded);
}

QByteArray inputLine(char kind, std::initializer_list<qint64> numbers)
{
    QByteArray line(1, kind);
    for (const qint64 number : numbers) {
        line += ' ';
        line += QByteArray::number(number);
    }
    line += '\n';
    return line;
}

} // namespace

QByteArray connectLine(const QByteArray &host, int port, const QByteArray &user, const QByteArray &password,
                       const std::optional<QByteArray> &sharedFolder)
{
    // One buffer, sized up front so that no reallocation leaves a stray copy
    // of the password behind.
    QByteArray line;
    line.reserve(16 + 2 * (host.size() + user.size() + password.size() + (sharedFolder ? sharedFolder->size() : 0)));
    line += 'C';
    appendField(line, host);
    line += ' ';
    line += QByteArray::number(port);
    appendField(line, user);
    appendField(line, password);
    if (sharedFolder)
        appendField(line, *sharedFolder);
    line += '\n';
    return line;
}

QByteArray trustLine() { return QByteArrayLiteral("T 1\n"); }

QByteArray keyLine(int scanCode, bool down) { return inputLine('K', {scanCode, down ? 1 : 0}); }

QByteArray unicodeLine(char16_t unit, bool down) { return inputLine('U', {qint64(unit), down ? 1 : 0}); }

QByteArray mouseLine(int flags, int x, int y) { return inputLine('M', {flags, x, y}); }

QByteArray viewLine(bool shown) { return inputLine('V', {shown ? 1 : 0}); }

std::uint32_t integer(const QByteArray &bytes, qsizetype offset)
{
    return (std::uint32_t(std::uint8_t(bytes[offset])) << 24) | (std::uint32_t(std::uint8_t(bytes[offset + 1])) << 16)
        | (std::uint32_t(std::uint8_t(bytes[offset + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[offset + 3]));
}

std::expected<std::optional<Record>, WireError> next(int fd)
{
    auto header = readExactly(fd, headerLength, true);
    if (!header)
        return std::unexpected(header.error());
    if (!*header)
        return std::optional<Record>();
    const char type = (**header)[0];
    const std::uint32_t length = integer(**header, 1);
    if (!lengthAllowed(type, length))
        return std::unexpected(WireError::corrupt);
    if (length == 0)
        return std::optional<Record>(Record{type, {}});
    auto payload = readExactly(fd, qsizetype(length), false);
    if (!payload)
        return std::unexpected(payload.error());
    return std::optional<Record>(Record{type, std::move(**payload)});
}

std::optional<QString> fingerprint(const QString &text)
{
    QString digits = text;
    digits.remove(u':');
    digits = digits.toUpper();
    if (digits.size() != 64)
        return std::nullopt;
    for (const QChar c : digits) {
        if (!isHexDigit(c.unicode()))
            return std::nullopt;
    }
    QString shown;
    shown.reserve(95);
    for (qsizetype i = 0; i < 64; i += 2) {
        if (i > 0)
            shown += u':';
        shown += QStringView(digits).mid(i, 2);
    }
    return shown;
}

std::optional<QSize> frameSize(const QByteArray &payload)
{
    if (payload.size() < frameHeaderLength)
        return std::nullopt;
    const std::uint32_t width = integer(payload, 0);
    const std::uint32_t height = integer(payload, 4);
    if (width < 1 || width > maxFrameSide || height < 1 || height > maxFrameSide)
        return std::nullopt;
    if (quint64(payload.size()) != quint64(width) * height * 4 + frameHeaderLength)
        return std::nullopt;
    return QSize(int(width), int(height));
}

std::optional<QImage> image(QByteArray payload)
{
    const std::optional<QSize> size = frameSize(payload);
    if (!size)
        return std::nullopt;
    const int width = size->width();
    const int height = size->height();
    // The image keeps the payload alive and reads its bytes in place.
    auto *owner = new QByteArray(std::move(payload));
    uchar *pixels = reinterpret_cast<uchar *>(owner->data()) + frameHeaderLength;
    // FreeRDP may leave the fourth byte 0, which RGB32 reserves for 0xFF.
    auto *words = reinterpret_cast<std::uint32_t *>(pixels);
    const qsizetype count = qsizetype(width) * height;
    for (qsizetype i = 0; i < count; ++i)
        words[i] |= 0xFF000000u;
    QImage frame(pixels, width, height, qsizetype(width) * 4, QImage::Format_RGB32,
                 [](void *info) { delete static_cast<QByteArray *>(info); }, owner);
    if (frame.isNull()) {
        delete owner;
        return std::nullopt;
    }
    return frame;
}

} // namespace RDPWire
