#pragma once
// What a copy does when its target already holds an entry of the same name.
// The text of a case is the label of its toolbar segment.

#include "EnumText.h"

#include <QHash>

#include <QString>
#include <array>

enum class TransferConflictPolicy { overwrite, skip, rename };

QString text(TransferConflictPolicy value);
size_t qHash(TransferConflictPolicy value, size_t seed = 0);

template <>
struct EnumCases<TransferConflictPolicy> {
    static constexpr std::array values{TransferConflictPolicy::overwrite, TransferConflictPolicy::skip,
                                       TransferConflictPolicy::rename};
};
