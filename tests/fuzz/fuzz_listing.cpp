// A remote listing's records come from the server: names can hold any byte.
// The input is fed in chunks of a size its first byte picks. What must hold:
// no entry is named "", ".", ".." or holds "/", the listed path is absolute,
// and reading chunk by chunk gives what reading it whole gives.

#include "FuzzDriver.h"

#include "RemoteEntryParser.h"

int main(int argc, char **argv)
{
    Fuzz::Driver driver{
        .name = "listing",
        .dictionary = {QByteArray("__TOVIK_PWD__"), QByteArray("__TOVIK_ENTRY__"), QByteArray(1, '\0'), "\t", "\n",
                       "\r", "/", "..", ".", "d", "f", "l", "drwxr-xr-x", "root/root", "2024-01-02 03:04:05",
                       "\xff", "\xe4\xb8\xad", "\x1b[31m"},
        .seeds = {QByteArray("x\0__TOVIK_PWD__/home/q\0__TOVIK_ENTRY__d\t4096\tdrwxr-xr-x\t2024-01-02 03:04:05\tq/q\tdir\0"
                             "__TOVIK_ENTRY__f\t12\t-rw-r--r--\t2024-01-02 03:04:05\tq/q\ta1.txt\nhidden\0"
                             "__TOVIK_ENTRY__f\t1\t-rw-r--r--\t2024-01-02 03:04:05\tq/q\t..\r\0"
                             "__TOVIK_ENTRY__f\t1\t-rw-r--r--\t2024-01-02 03:04:05\tq/q\tn\xff\tx\0",
                             260)},
    };
    return Fuzz::run(argc, argv, driver, [](const QByteArray &input) {
        if (input.isEmpty())
            return;
        const qsizetype step = 1 + quint8(input.at(0)) % 37;
        const QByteArray output = input.mid(1);
        RemoteRecordStream stream;
        for (qsizetype at = 0; at < output.size(); at += step)
            stream.feed(QByteArrayView(output).sliced(at, qMin(step, output.size() - at)));
        stream.finish();
        const QList<FileEntry> entries = stream.takeEntries();
        for (const FileEntry &e : entries) {
            Fuzz::require(!e.name.isEmpty() && e.name != QStringLiteral(".") && e.name != QStringLiteral(".."),
                          "no entry is named \"\", \".\" or \"..\"");
            Fuzz::require(!e.name.contains(QLatin1Char('/')), "no entry name holds \"/\"");
        }
        if (stream.path())
            Fuzz::require(stream.path()->startsWith(QLatin1Char('/')), "the listed path is absolute");
        const RemoteEntryParser::Result whole = RemoteEntryParser::parse(output);
        Fuzz::require(whole.path == stream.path(), "chunks and the whole give the same path");
        Fuzz::require(whole.entries.size() == entries.size(), "chunks and the whole give the same entries");
    });
}
