#pragma once
// The application's side of the engine protocol, both ways: the lines it
// writes to the helper (connect, trust and input lines, each ended by a line
// feed), and the helper's record stream read one framed record at a time (a
// type letter, a 4-byte big-endian length, the payload), certificate
// fingerprints in their shown form, and frames as images.
//
//   writer.writeSecret(RDPWire::connectLine(host, port, user, password, {}));
//   writer.write(RDPWire::keyLine(30, true));   // "K 30 1\n"
//
//   for (;;) {
//       auto next = RDPWire::next(fd);
//       if (!next) ... a cut or malformed stream, or a failed read
//       else if (!*next) ... the stream ended cleanly between records
//       else use (*next)->type and (*next)->payload
//   }

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <expected>
#include <optional>

namespace RDPWire {

inline constexpr std::uint32_t maxFrameLength = 67'108'872; // 4096 x 4096 x 4 + 8
inline constexpr std::uint32_t maxTextLength = 4096;
inline constexpr std::uint32_t maxFrameSide = 4096;

struct Record {
    char type = 0; // 'C', 'E', 'F' or 'S'
    QByteArray payload;
};

// Why a stream cannot be read on; its text is never shown.
enum class WireError { corrupt, readFailed };

// "C", then host, port, user, password and the shared folder's path when
// given; a text is "-" when empty, else its Base64. The caller checks the
// fields (non-empty host and user, port 1 to 65535, no NUL, at most 2,048
// bytes each). The line holds the password: wipe it once written.
QByteArray connectLine(const QByteArray &host, int port, const QByteArray &user, const QByteArray &password,
                       const std::optional<QByteArray> &sharedFolder);
// Accepts the certificate of the last C record.
QByteArray trustLine();
// No ranges are checked: the helper ends the session on a value outside them.
QByteArray keyLine(int scanCode, bool down);
QByteArray unicodeLine(char16_t unit, bool down);
QByteArray mouseLine(int flags, int x, int y);
// Whether a view shows the desktop: while none does the helper asks the
// server to draw nothing for it.
QByteArray viewLine(bool shown);

// Blocks on the descriptor until a whole record, a clean end (no value) or a
// fault. Each read asks for every byte still missing.
std::expected<std::optional<Record>, WireError> next(int fd);

// The four bytes at offset as an unsigned big-endian number; the caller
// guarantees they exist.
std::uint32_t integer(const QByteArray &bytes, qsizetype offset);

// "ab:CD…" in any case, with or without colons, to 32 upper-case pairs
// joined by ":"; nothing unless exactly 64 hexadecimal digits remain.
std::optional<QString> fingerprint(const QString &text);

// The sides of an F payload, checked as image() checks them, without
// touching its pixels; nothing for a payload that is no frame.
std::optional<QSize> frameSize(const QByteArray &payload);

// An F payload (width, height, then BGRX rows) as an RGB32 image over the
// payload's own bytes, the ignored byte forced to 0xFF as RGB32 requires.
// Nothing for sides outside 1 to 4096 or a length that does not fit them.
std::optional<QImage> image(QByteArray payload);

} // namespace RDPWire
