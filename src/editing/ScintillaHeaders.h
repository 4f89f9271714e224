#pragma once
// QScintilla's headers use Qt's "signals" and "slots" keywords, which this
// project switches off; they are lent to it for the include only.

#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>
#undef signals
#undef slots
