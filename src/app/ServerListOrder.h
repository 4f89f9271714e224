#pragma once
// The two orders in which the window lists servers, and the sidebar's
// sections. Names compare as the desktop's file browser does: by the
// user's locale, letter case ignored, runs of digits by value (web2 before
// web10). Both sorts are stable; the store's own list stays as it is.

#include "ServerProfile.h"
#include "SidebarServerFilter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace ServerListOrder {

// Favourites first, then by name.
QList<ServerProfile> sidebarSorted(QList<ServerProfile> servers);
// By name only; favourites get no precedence.
QList<ServerProfile> newTabMenuSorted(QList<ServerProfile> servers);

struct Section {
    QString group;
    QList<ServerProfile> servers;

    bool operator==(const Section &) const = default;
};

// Filtering counts when the filter is not `all` or the trimmed search is
// not empty.
bool isFiltering(SidebarServerFilter filter, const QString &search);

// One section per name of groups, in that order, with its matching
// servers in sidebar order (the group text compared exactly). While
// filtering, groups without a match are left out. A server whose group is
// not among groups is in no section.
QList<Section> sidebarSections(const QList<ServerProfile> &servers, const QStringList &groups,
                               SidebarServerFilter filter, const QString &search);

// The tab strip's new-tab menu: one section per group that has servers,
// each in new-tab menu order; neither filter nor search applies.
QList<Section> newTabMenuSections(const QList<ServerProfile> &servers, const QStringList &groups);

} // namespace ServerListOrder
