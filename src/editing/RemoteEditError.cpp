#include "RemoteEditError.h"

#include "SystemErrorText.h"

using namespace Qt::StringLiterals;

RemoteEditError RemoteEditError::cancellation() { return {std::nullopt, true}; }

RemoteEditError RemoteEditError::systemFailure(const QString &what, int code)
{
    return message(what + u"（"_s + systemErrorReason(code) + u"）。"_s);
}

QString RemoteEditError::localizedDescription() const { return errorDescription.value_or(QString()); }
