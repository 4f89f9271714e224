/*
 * Words a transfer for display: its direction, a title drawn from its sources and a subtitle
 * naming its destination.
 */
#include "TransferRequest.h"

#include "PathText.h"

using namespace Qt::StringLiterals;

QString text(TransferDirection value)
{
    switch (value) {
    case TransferDirection::upload: return u"上传"_s;
    case TransferDirection::download: return u"下载"_s;
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(TransferDirection value, size_t seed) { return qHash(text(value), seed); }

QString TransferRequest::title() const
{
    // The sending side names the batch: remote paths for a download, local ones for an upload. An
    // empty list passes both size tests and ends at the direction's word.
    const QStringList &sources = direction == TransferDirection::download ? remotePaths : localPaths;
    if (sources.size() >= 2)
        return QString::number(sources.size()) + u" 个项目"_s;
    if (sources.size() == 1) {
        const QString name = PathText::lastComponent(sources.first());
        if (!name.isEmpty())
            return name;
    }
    return text(direction);
}

QString TransferRequest::subtitle() const
{
    return direction == TransferDirection::download ? u"下载到 "_s + localDestination
                                                    : u"上传到 "_s + remoteDestination;
}
