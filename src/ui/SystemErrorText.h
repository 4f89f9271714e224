#pragma once
// A POSIX error number in Chinese, for the messages that end in what the
// system said went wrong. The common codes get a sentence of their own; any
// other shows its number and the system's wording.

#include <QString>

// A whole sentence: "磁盘空间不足。"
QString systemErrorText(int code);
// The same without its full stop, for a reason in brackets inside a
// sentence of the caller's: "无法放到 x（磁盘空间不足）。"
QString systemErrorReason(int code);
