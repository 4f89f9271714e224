#pragma once
// A dialog that a view owns the state of and the window presents: shown
// while key() answers something, built by make(), and clear() runs when
// the user closes it in any way. The window registers these in its fixed
// order of dialogs.

#include <QString>
#include <functional>
#include <optional>

class QDialog;
class QWidget;

struct ViewDialog {
    QString name;
    // Nothing while the field is clear, else what the dialog shows.
    std::function<std::optional<QString>()> key;
    // Builds the dialog (not yet shown); the presenter owns it from then on.
    std::function<QDialog *(QWidget *parent)> make;
    // Clears the field after the dialog was closed by the user.
    std::function<void()> clear;
};
