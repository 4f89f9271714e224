#pragma once
// The server's side of a placing, kept as the shell file placing.sh and
// compiled in. A remote run sends one of its functions with every function
// and constant that function uses, as one line for `sh -c`:
//
//     const QString script = PlacingScript::oneLine(u"qm_place"_s, {{u"marker"_s, markerFileName}, ...});
//     command = u"sh -c "_s + ShellQuote::singleQuoted(script) + u" sh "_s + arguments;
//
// The file's constants are lines `qm_<name>=@<name>@`; each @name@ is
// filled in as one word quoted by ShellQuote. A command (not a word) goes
// in through `commands` instead, as it stands.

#include <QHash>
#include <QString>

namespace PlacingScript {

// The file as compiled in.
QString source();

// `entry` and what it uses, joined into one line with no comments, ending
// in `entry "$@"`. A constant it uses that `words` does not fill is a
// fault of the caller (asserted).
QString oneLine(const QString &entry, const QHash<QString, QString> &words,
                const QHash<QString, QString> &commands = {});

} // namespace PlacingScript
