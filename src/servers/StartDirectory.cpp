/*
 * Judges a remote path in layers: isAccepted adds the protocol and system conditions to
 * isUsableRemotePath, which refuses whatever holdsControlCharacters finds.
 */
#include "StartDirectory.h"

namespace StartDirectory {

namespace {

bool isNewline(char32_t c)
{
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

bool holdsControlCharacters(const QString &text)
{
    for (char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        // U+2028 and U+2029 are line and paragraph separators, neither Cc nor Cf, so the category
        // test alone would let them through.
        if (category == QChar::Other_Control || category == QChar::Other_Format || isNewline(c))
            return true;
    }
    return false;
}

bool isUsableRemotePath(const QString &path)
{
    return path.startsWith(u'/') && !holdsControlCharacters(path);
}

bool isAccepted(const ServerProfile &profile, const QString &directory)
{
    return profile.connectionProtocol == ConnectionProtocol::ssh
        && profile.operatingSystem == ServerOperatingSystem::linux && isUsableRemotePath(directory);
}

} // namespace StartDirectory
