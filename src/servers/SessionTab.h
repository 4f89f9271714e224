#pragma once
// What the server store needs of an open tab. The terminal sessions
// subsystem, which sits above the catalogue, provides the real one
// (TerminalSession) and hands the store a maker for it; the window reaches
// the session behind a tab with qobject_cast<TerminalSession *>(tab).

#include "ServerProfile.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>

class QSettings;

class SessionTab : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual const QUuid &id() const = 0;
    // The copy of the profile taken when the tab opened.
    virtual const ServerProfile &profile() const = 0;
    virtual const std::optional<QString> &password() const = 0;
    virtual const std::optional<QString> &initialDirectory() const = 0;
    // The tab's connection state is "disconnected".
    virtual bool isDisconnected() const = 0;

    // connect() and disconnect() are what a tab does, and keep the names the
    // rest of the program knows them by. They hide QObject's connect and
    // disconnect, so this class and its subclasses call Qt's as
    // QObject::connect and QObject::disconnect.
    //
    // Starts (again) a connection; the RDP helper's location and the
    // settings with certificate pins matter only to RDP tabs, and nothing
    // means the defaults.
    virtual void connect(const std::optional<QString> &rdpHelperPath = std::nullopt,
                         QSettings *rdpDefaults = nullptr) = 0;
    // A manual disconnect: no automatic reconnect follows.
    virtual void disconnect() = 0;
};

// Makes the session of a new tab: the profile copy, the password for the
// automatic answer and the optional remote start directory.
using SessionTabMaker = std::function<SessionTab *(const ServerProfile &profile, const std::optional<QString> &password,
                                                   const std::optional<QString> &initialDirectory)>;
