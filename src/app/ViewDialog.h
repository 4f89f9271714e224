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
    std::function<std::optional<QString>()> key;
    std::function<QDialog *(QWidget *parent)> make;
    std::function<void()> clear;
};
