#pragma once
// One opening of a remote text file in the editor: a new id every time, the
// path and name as listed, and the text as read.

#include <QString>
#include <QUuid>

struct RemoteTextEditorState {
    QUuid id = QUuid::createUuid();
    QString remotePath;
    QString fileName;
    QString text;

    bool operator==(const RemoteTextEditorState &) const = default;
};
