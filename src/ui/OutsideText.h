#pragma once
// Text from outside (a server name, host, user, path, file name, command, a
// server's message) must show as it is. Labels and message boxes have
// PlainTextLabel and PlainMessageBox; these two cover the places that read
// markup or mnemonics out of a plain string:
//
//     menu->addAction(OutsideText::forMenu(server.name));   // "R&D" stays "R&D"
//     button->setToolTip(OutsideText::forToolTip(command)); // "<b>" stays "<b>"

#include <QString>

namespace OutsideText {

// For a menu item, a menu section, a button or a tab: "&" is doubled, so
// none becomes a keyboard mnemonic.
QString forMenu(const QString &text);
// For a tooltip, which guesses rich text: escaped, line breaks kept; lines
// up to unwrappedLine characters are never wrapped.
QString forToolTip(const QString &text);
inline constexpr int unwrappedLine = 100;

} // namespace OutsideText
