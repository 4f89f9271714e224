#pragma once
// The sheet in which the user adds a server or edits a saved one. It works on
// a copy of the profile; nothing leaves it before "保存" passes every check,
// and then the save action is called exactly once before the sheet closes.
// The sheet writes no file and no keyring item itself.

#include "ProfileValidator.h"
#include "ServerProfile.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class SegmentedControl;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QCheckBox;

class ServerEditor : public QDialog {
    Q_OBJECT
public:
    // The controls that take the keyboard focus when a check fails.
    using Field = ProfileValidator::ProfileField;

    using SaveAction = std::function<void(const ServerProfile &, const std::optional<QString> &)>;
    // Nothing when the path names a usable private-key file, else the sentence.
    using KeyFileCheck = std::function<std::optional<QString>(const QString &)>;
    // Runs the open panel; nothing when the user cancels.
    using FilePicker = std::function<std::optional<QString>(QWidget *parent)>;

    ServerEditor(const std::optional<ServerProfile> &profile, const std::optional<QString> &password,
                 const QStringList &availableGroups, SaveAction onSave, KeyFileCheck keyFileCheck,
                 QWidget *parent = nullptr);

    const ServerProfile &profile() const { return m_profile; }
    const QString &validationMessage() const { return m_validationMessage; }
    const std::optional<QString> &keyError() const { return m_keyError; }
    bool editingPrivateKey() const;
    QString footerHelpText() const;
    QString tunnelHelpText() const;

    void validateAndSave();
    void choosePrivateKey();
    void setFilePicker(FilePicker picker) { m_pickFile = std::move(picker); }

    // The panel "选择文件…" opens by default: hidden files shown, ~/.ssh first.
    static std::optional<QString> runKeyFilePanel(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The sheet in the order it shows: each part adds itself to the stack.
    void buildForm();
    QVBoxLayout *buildScrollingContent(QVBoxLayout *outer);
    void buildConnectionSection(QVBoxLayout *stack);
    void buildAuthSection(QVBoxLayout *stack);
    QWidget *buildKeyRow();
    QWidget *buildPasswordRow();
    void buildJumpSection(QVBoxLayout *stack);
    void buildTunnelSection(QVBoxLayout *stack);
    void buildOtherSection(QVBoxLayout *stack);
    void buildMessageLines(QVBoxLayout *outer);
    void buildButtons(QVBoxLayout *outer);
    // Form parts bound to a field of the profile under edit.
    static QGroupBox *addSection(QVBoxLayout *stack, const QString &title, QFormLayout **form);
    QLineEdit *textField(const QString &name, QString ServerProfile::*field);
    QLineEdit *integerField(const QString &name, std::int64_t ServerProfile::*field);
    QCheckBox *toggle(const QString &name, const QString &label, bool ServerProfile::*field);
    void refresh();
    void refreshWhileTyping();
    // The sheet is never taller than the screen's available height: the
    // form scrolls inside it, the buttons stay.
    void fitToScreen();
    void changeProtocol(ConnectionProtocol next);
    void setIdentityFile(const QString &path);
    void focus(Field field);
    void fail(const QString &message, std::optional<Field> field);

    ServerProfile m_profile;
    QString m_validationMessage;
    // The field whose check gave the message, if it names one.
    std::optional<Field> m_validationField;
    QString m_password;
    bool m_showsPassword = false;
    bool m_keyMode = false;
    std::optional<QString> m_keyError;
    bool m_focusedOnce = false;
    bool m_typing = false;
    int m_shownContentHeight = 0;
    // The window frame's height the shown sheet was last fitted with.
    std::optional<int> m_fittedFrame;
    QStringList m_availableGroups;
    SaveAction m_onSave;
    KeyFileCheck m_keyFileCheck;
    FilePicker m_pickFile;

    QScrollArea *m_scroll = nullptr;
    QWidget *m_keyErrorLine = nullptr;
    QLayout *m_buttonBar = nullptr;
    QWidget *m_content = nullptr;
    QLabel *m_title = nullptr;
    QFormLayout *m_connection = nullptr;
    QFormLayout *m_auth = nullptr;
    QFormLayout *m_jump = nullptr;
    QFormLayout *m_tunnel = nullptr;
    QFormLayout *m_other = nullptr;
    QGroupBox *m_jumpBox = nullptr;
    QGroupBox *m_tunnelBox = nullptr;
    QComboBox *m_protocolPicker = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_usernameField = nullptr;
    QComboBox *m_systemPicker = nullptr;
    QLabel *m_telnetNotice = nullptr;
    QLabel *m_rdpNotice = nullptr;
    SegmentedControl *m_keyModePicker = nullptr;
    QWidget *m_keyRow = nullptr;
    QLineEdit *m_keyField = nullptr;
    QLabel *m_keyErrorLabel = nullptr;
    QCheckBox *m_rememberToggle = nullptr;
    QWidget *m_passwordRow = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QToolButton *m_revealButton = nullptr;
    QCheckBox *m_jumpToggle = nullptr;
    QLineEdit *m_jumpHostField = nullptr;
    QLineEdit *m_jumpPortField = nullptr;
    QLineEdit *m_jumpUserField = nullptr;
    QLabel *m_jumpNote = nullptr;
    QCheckBox *m_tunnelToggle = nullptr;
    QComboBox *m_tunnelModePicker = nullptr;
    QLineEdit *m_tunnelLocalPortField = nullptr;
    QLineEdit *m_tunnelHostField = nullptr;
    QLineEdit *m_tunnelPortField = nullptr;
    QLabel *m_tunnelHelp = nullptr;
    QComboBox *m_environmentPicker = nullptr;
    QLineEdit *m_aliasField = nullptr;
    QComboBox *m_groupPicker = nullptr;
    QWidget *m_keepAliveStepper = nullptr;
    QCheckBox *m_reconnectToggle = nullptr;
    QWidget *m_retryStepper = nullptr;
    QWidget *m_messageArea = nullptr; // the message row and the footer
    QWidget *m_messageRow = nullptr;
    QLabel *m_messageLabel = nullptr;
    QLabel *m_footer = nullptr;
};
