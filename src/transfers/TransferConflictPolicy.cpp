/*
 * Gives each conflict policy its fixed label and hashes a policy through that label, so equal
 * policies hash alike under one seed.
 */
#include "TransferConflictPolicy.h"

using namespace Qt::StringLiterals;

QString text(TransferConflictPolicy value)
{
    switch (value) {
    case TransferConflictPolicy::overwrite: return u"覆盖"_s;
    case TransferConflictPolicy::skip: return u"跳过"_s;
    case TransferConflictPolicy::rename: return u"自动重命名"_s;
    }
    Q_UNREACHABLE();
    return {};
}

size_t qHash(TransferConflictPolicy value, size_t seed) { return qHash(text(value), seed); }
