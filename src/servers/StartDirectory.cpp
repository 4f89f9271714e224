#include "StartDirectory.h"

namespace StartDirectory {

namespace {

bool isNewline(char32_t c)
{
    return (c >= 0x0a && c <= 0x0d) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

bool isAccepted(const ServerProfile &profile, const QString &directory)
{
    if (profile.connectionProtocol != ConnectionProtocol::ssh
        || profile.operatingSystem != ServerOperatingSystem::linux || !directory.startsWith(u'/'))
        return false;
    for (char32_t c : directory.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format || isNewline(c))
            return false;
    }
    return true;
}

} // namespace StartDirectory
