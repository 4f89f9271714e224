#include "SettingsNames.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace SettingsNames {

bool install()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(organization));
    QCoreApplication::setApplicationName(QString::fromLatin1(application));
    const QFileInfo current(QSettings().fileName());
    QDir folders = current.dir();
    if (!folders.cdUp())
        return false;
    const QString unnamed = folders.filePath(QString::fromLatin1(unnamedOrganization));
    const QString old = unnamed + u'/' + current.fileName();
    if (!QFileInfo::exists(old) || current.exists())
        return true;
    if (!QDir().mkpath(current.path()) || !QFile::rename(old, current.filePath()))
        return false;
    // Only when nothing else is left in it.
    QDir().rmdir(unnamed);
    return true;
}

} // namespace SettingsNames
