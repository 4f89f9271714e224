#pragma once
// One scp batch as the file manager asks for it: which way, which sources,
// which target, and the copy of the profile and password it runs with.

#include "EnumText.h"
#include "ServerProfile.h"

#include <QString>
#include <QStringList>
#include <QUuid>
#include <array>
#include <optional>

enum class TransferDirection { upload, download };

QString text(TransferDirection value);
size_t qHash(TransferDirection value, size_t seed = 0);

template <>
struct EnumCases<TransferDirection> {
    static constexpr std::array values{TransferDirection::upload, TransferDirection::download};
};

struct TransferRequest {
    QUuid id = QUuid::createUuid();
    ServerProfile server;
    std::optional<QString> password; // an empty text is a password too
    TransferDirection direction = TransferDirection::upload;
    QStringList localPaths;    // upload sources, absolute
    QStringList remotePaths;   // download sources, plain and unescaped
    QString localDestination;  // download target: a folder or the copy's full path
    QString remoteDestination; // upload target: a folder or the copy's full path
    bool recursive = false;

    // "a.txt" for one source, "3 个项目" for several, the direction's word
    // when there is no usable source name.
    QString title() const;
    // "下载到 <localDestination>" or "上传到 <remoteDestination>".
    QString subtitle() const;

    bool operator==(const TransferRequest &) const = default;
};
