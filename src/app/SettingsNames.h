#pragma once
// Where the user settings live, the certificate pins among them:
// "Quellmark/Quellmark.conf" in the user's configuration folder.
//
//   QApplication application(argc, argv);
//   SettingsNames::install(); // before the first QSettings
//
// Without an organisation name every QSettings reports an access error and
// writes to "Unknown Organization/Quellmark.conf", where earlier versions
// left their settings: such a file is moved to the new place, unless one is
// there already (then both stay as they are).

namespace SettingsNames {

inline constexpr char organization[] = "Quellmark";
inline constexpr char application[] = "Quellmark";
// The folder that Qt uses when no organisation name is set.
inline constexpr char unnamedOrganization[] = "Unknown Organization";

// Sets the names and moves the old file; false when it had to stay.
bool install();

} // namespace SettingsNames
