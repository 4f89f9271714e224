#include "SidebarServerFilter.h"

using namespace Qt::StringLiterals;

QString text(SidebarServerFilter filter)
{
    switch (filter) {
    case SidebarServerFilter::all: return u"全部"_s;
    case SidebarServerFilter::ssh: return u"SSH"_s;
    case SidebarServerFilter::rdp: return u"RDP"_s;
    case SidebarServerFilter::privateKey: return u"密钥"_s;
    }
    return {};
}

namespace SidebarServerFilters {

namespace {

bool passesKind(SidebarServerFilter filter, const ServerProfile &profile)
{
    switch (filter) {
    case SidebarServerFilter::all: return true;
    case SidebarServerFilter::ssh: return profile.connectionProtocol == ConnectionProtocol::ssh;
    case SidebarServerFilter::rdp: return profile.connectionProtocol == ConnectionProtocol::rdp;
    case SidebarServerFilter::privateKey: return profile.usesPrivateKey();
    }
    return false;
}

} // namespace

bool includes(SidebarServerFilter filter, const ServerProfile &profile, const QString &search)
{
    if (!passesKind(filter, profile))
        return false;
    const QString needle = search.trimmed();
    if (needle.isEmpty())
        return true;
    for (const QString &field : {profile.name, profile.host, profile.username, profile.tabAlias,
                                 text(profile.environment)}) {
        if (field.contains(needle, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace SidebarServerFilters
