#include "SessionRuntime.h"

void SessionRuntime::send(const QString &) {}
