#include "FileSortSettings.h"

#include <QCoreApplication>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

QString prefix(FileSortSettings::Side side)
{
    return side == FileSortSettings::Side::local ? u"localFile"_s : u"remoteFile"_s;
}

} // namespace

FileSortSettings::FileSortSettings(QSettings *settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    m_local = read(prefix(Side::local));
    m_remote = read(prefix(Side::remote));
}

FileSortSettings &FileSortSettings::shared()
{
    static auto *settings = new FileSortSettings(new QSettings(QCoreApplication::instance()),
                                                 QCoreApplication::instance());
    return *settings;
}

FileSortOptions FileSortSettings::read(const QString &keyPrefix) const
{
    FileSortOptions options;
    options.field = sortFieldFromText(m_settings->value(keyPrefix + u"SortField"_s, text(FileSortField::name)).toString());
    options.ascending = m_settings->value(keyPrefix + u"SortAscending"_s, true).toBool();
    options.foldersFirst = m_settings->value(keyPrefix + u"FoldersFirst"_s, true).toBool();
    return options;
}

void FileSortSettings::setOptions(Side side, const FileSortOptions &options)
{
    FileSortOptions &current = side == Side::local ? m_local : m_remote;
    if (current == options)
        return;
    current = options;
    const QString keyPrefix = prefix(side);
    m_settings->setValue(keyPrefix + u"SortField"_s, text(options.field));
    m_settings->setValue(keyPrefix + u"SortAscending"_s, options.ascending);
    m_settings->setValue(keyPrefix + u"FoldersFirst"_s, options.foldersFirst);
    Q_EMIT changed(side);
}
