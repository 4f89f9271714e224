#pragma once
// The sidebar's kind filter and search: which saved servers are listed.

#include "EnumText.h"
#include "ServerProfile.h"

#include <QString>
#include <array>

enum class SidebarServerFilter { all, ssh, rdp, privateKey };

// "全部", "SSH", "RDP", "密钥": the segment labels.
QString text(SidebarServerFilter filter);

template <>
struct EnumCases<SidebarServerFilter> {
    static constexpr std::array values{SidebarServerFilter::all, SidebarServerFilter::ssh, SidebarServerFilter::rdp,
                                       SidebarServerFilter::privateKey};
};

namespace SidebarServerFilters {

// The kind test first, then the search text (trimmed; empty passes) as a
// case-insensitive piece of the name, host, user name, tab alias or the
// environment's label. Port, group and key path are not searched.
bool includes(SidebarServerFilter filter, const ServerProfile &profile, const QString &search);

} // namespace SidebarServerFilters
