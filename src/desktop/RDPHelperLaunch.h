#pragma once
// Starts the RDP helper as its one parent wants it: no arguments, exactly
// the given environment, standard input and output on pipes, standard error
// on /dev/null and no other descriptor, signals at their defaults and none
// blocked. Our ends of the pipes are close-on-exec, so no later child of
// the application inherits them.

#include "FileDescriptor.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <sys/types.h>

namespace RDPHelperLaunch {

struct Process {
    pid_t pid = -1;
    FileDescriptor input;  // writing end of the helper's standard input
    FileDescriptor output; // reading end of its standard output
    FileDescriptor pidfd;  // signals the helper safely even after it was reaped
};

// Beside the running program, as the two are installed together.
QString defaultHelperPath();

// "NAME=value" in the order the helper is given them; modulesFolder is the
// system's OpenSSL modules folder, never one beside the program.
QStringList environment(const QString &home, const QString &modulesFolder);
QString systemOpenSSLModules();

// A helper that is gone turns a write into an error, not a signal; every
// child gets SIGPIPE back at its default before exec.
void ignoreBrokenPipes();

// The error is the system's error number.
std::expected<Process, int> spawn(const QString &program, const QStringList &environment);

// SIGTERM through the process descriptor: never reaches another process
// that took a reaped helper's number.
void terminate(int pidfd);

// Waits for the child's end so it leaves no zombie; after the grace
// period it is killed first. Blocks: call it off the GUI thread.
void reap(pid_t pid);

} // namespace RDPHelperLaunch
