#include "ServerListOrder.h"

#include <QCollator>
#include <QLocale>
#include <algorithm>

namespace ServerListOrder {

namespace {

QCollator nameCollator()
{
    // The C locale collates by code units and ignores numeric mode; the
    // root order of the collation library still sorts names the way users
    // expect where no locale is set.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

QList<ServerProfile> inGroup(const QList<ServerProfile> &servers, const QString &group)
{
    QList<ServerProfile> members;
    for (const ServerProfile &profile : servers) {
        if (profile.group == group)
            members << profile;
    }
    return members;
}

} // namespace

QList<ServerProfile> sidebarSorted(QList<ServerProfile> servers)
{
    const QCollator collator = nameCollator();
    std::stable_sort(servers.begin(), servers.end(), [&](const ServerProfile &a, const ServerProfile &b) {
        if (a.isFavorite != b.isFavorite)
            return a.isFavorite;
        return collator.compare(a.name, b.name) < 0;
    });
    return servers;
}

QList<ServerProfile> newTabMenuSorted(QList<ServerProfile> servers)
{
    const QCollator collator = nameCollator();
    std::stable_sort(servers.begin(), servers.end(), [&](const ServerProfile &a, const ServerProfile &b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return servers;
}

bool isFiltering(SidebarServerFilter filter, const QString &search)
{
    return filter != SidebarServerFilter::all || !search.trimmed().isEmpty();
}

QList<Section> sidebarSections(const QList<ServerProfile> &servers, const QStringList &groups,
                               SidebarServerFilter filter, const QString &search)
{
    QList<ServerProfile> matching;
    for (const ServerProfile &profile : servers) {
        if (SidebarServerFilters::includes(filter, profile, search))
            matching << profile;
    }
    const QList<ServerProfile> sorted = sidebarSorted(matching);
    const bool filtering = isFiltering(filter, search);
    QList<Section> sections;
    for (const QString &group : groups) {
        QList<ServerProfile> members = inGroup(sorted, group);
        if (filtering && members.isEmpty())
            continue;
        sections.append({group, std::move(members)});
    }
    return sections;
}

QList<Section> newTabMenuSections(const QList<ServerProfile> &servers, const QStringList &groups)
{
    QList<Section> sections;
    for (const QString &group : groups) {
        QList<ServerProfile> members = inGroup(servers, group);
        if (members.isEmpty())
            continue;
        sections.append({group, newTabMenuSorted(std::move(members))});
    }
    return sections;
}

} // namespace ServerListOrder
