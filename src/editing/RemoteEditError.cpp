#include "RemoteEditError.h"

RemoteEditError RemoteEditError::cancellation() { return {std::nullopt, true}; }

QString RemoteEditError::localizedDescription() const { return errorDescription.value_or(QString()); }
