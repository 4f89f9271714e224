#pragma once
// A POSIX error number as one Chinese sentence, for the messages that end
// in "the system's description" of what failed.

#include <QString>

QString systemErrorText(int code);
