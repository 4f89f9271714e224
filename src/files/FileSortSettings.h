#pragma once
// The sort settings of both panes, one object for the whole application so
// every open file manager (a sheet and a files tool at once) shows and
// changes the same order. Kept in the application's settings under
// "localFileSortField", "localFileSortAscending", "localFileFoldersFirst"
// and the three "remote…" keys; a stored field text that names no field
// reads as "文件名".

#include "FileSorting.h"

#include <QObject>

class QSettings;

class FileSortSettings : public QObject
{
    Q_OBJECT
public:
    enum class Side { local, remote };

    explicit FileSortSettings(QSettings *settings, QObject *parent = nullptr);
    static FileSortSettings &shared();

    FileSortOptions options(Side side) const { return side == Side::local ? m_local : m_remote; }
    void setOptions(Side side, const FileSortOptions &options);

Q_SIGNALS:
    void changed(FileSortSettings::Side side);

private:
    FileSortOptions read(const QString &prefix) const;

    QSettings *m_settings;
    FileSortOptions m_local;
    FileSortOptions m_remote;
};
