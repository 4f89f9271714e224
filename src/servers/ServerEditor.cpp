/*
 * Builds and runs the modal form that adds or edits one server profile. Edits go straight into the
 * working copy m_profile (password and key mode are held beside it), and refresh() then derives
 * from that state which rows, texts and messages show. The constructor has to build every widget
 * before the first refresh(), which reaches into all sections. Each refresh ends in fitToScreen(),
 * which sizes the sheet and holds it steady while the user types. Saving checks the form, then the
 * key file, and hands a cleaned copy to the caller's save action before the dialog closes; a
 * refusal leaves it open.
 */
#include "ServerEditor.h"

#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "ProfileValidator.h"
#include "SSHFolderChooser.h"
#include "SegmentedControl.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Both the dialog's fixed width and the width at which fitToScreen() computes the wrapped height
// of the message lines. The two must agree, or that height would be worked out for other line
// breaks than the ones shown.
constexpr int sheetWidth = 520;

// changeProtocol() also uses this to tell an untouched port from a chosen one, so a new protocol
// needs its own case here. The return after the switch serves values outside the enum's names.
std::int64_t defaultPort(ConnectionProtocol protocol)
{
    switch (protocol) {
    case ConnectionProtocol::ssh: return 22;
    case ConnectionProtocol::telnet: return 23;
    case ConnectionProtocol::rdp: return 3389;
    }
    return 22;
}

// An integer field that never changes the number it was given: a stored
// value outside any range shows as it is, and only the checks on save refuse
// it. Text that is not a number reads as 0, which the port checks refuse.
class IntegerField : public QLineEdit {
public:
    IntegerField(std::int64_t value, std::function<void(std::int64_t)> changed)
        : m_changed(std::move(changed))
    {
        // The pattern limits typing, not setText(), so a stored number longer than 12 digits still
        // shows in full. It also lets through an empty field and a lone minus sign, which are no
        // numbers and reach the profile as 0.
        setValidator(new QRegularExpressionValidator(QRegularExpression(u"-?[0-9]{0,12}"_s), this));
        // Group separators are taken out because the validator's pattern has no room for them:
        // where the locale writes 3389 as 3,389, the field shows 3389.
        setText(QLocale().toString(qlonglong(value)).remove(QLocale().groupSeparator()));
        // textEdited comes from the user's edits and not from setText(), so neither filling the
        // field here nor show() later reports a change back to the profile.
        connect(this, &QLineEdit::textEdited, this, [this](const QString &text) {
            bool ok = false;
            const qlonglong parsed = QLocale().toLongLong(text, &ok);
            m_changed(ok ? parsed : 0);
        });
    }
    void show(std::int64_t value)
    {
        setText(QLocale().toString(qlonglong(value)).remove(QLocale().groupSeparator()));
    }

private:
    std::function<void(std::int64_t)> m_changed;
};

// Label with decrement and increment buttons. A stored value outside the
// range stays until the user presses a button; a press lands inside it.
class Stepper : public QWidget {
public:
    // value points into the owner's data and is read and written in place, so that object must not
    // move while the stepper is in use. Changes made elsewhere show only after update() is called.
    Stepper(QString prefix, QString suffix, std::int64_t low, std::int64_t high, std::int64_t step,
            std::int64_t *value, std::function<void()> changed)
        : m_prefix(std::move(prefix)), m_suffix(std::move(suffix)), m_low(low), m_high(high),
          m_step(step), m_value(value), m_changed(std::move(changed))
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        m_label = new QLabel;
        m_label->setObjectName(u"stepperLabel"_s);
        m_down = new QToolButton;
        m_down->setObjectName(u"decrement"_s);
        m_down->setText(u"−"_s);
        m_up = new QToolButton;
        m_up->setObjectName(u"increment"_s);
        m_up->setText(u"+"_s);
        row->addWidget(m_label, 1);
        row->addWidget(m_down);
        row->addWidget(m_up);
        connect(m_down, &QToolButton::clicked, this, [this] { move(-m_step); });
        connect(m_up, &QToolButton::clicked, this, [this] { move(m_step); });
        update();
    }
    // Hides QWidget::update(), which is not virtual. Callers holding a plain QWidget pointer have
    // to cast to Stepper first, as refresh() does, or they would merely ask for a repaint.
    void update()
    {
        m_label->setText(m_prefix + QString::number(*m_value) + m_suffix);
        // Each button goes by its own end of the range. With 10 to 120 and a stored 500, increment
        // is off and decrement stays usable; with a stored 5 it is the other way round.
        m_down->setEnabled(*m_value > m_low);
        m_up->setEnabled(*m_value < m_high);
    }

private:
    // The step is added first and the sum clamped after. In the range 10 to 120 with step 10, a
    // stored 500 becomes 490 and lands on 120, while a stored 5 becomes 15. The value is written
    // before m_changed() runs, so the callback already sees the new one.
    void move(std::int64_t delta)
    {
        *m_value = std::clamp(*m_value + delta, m_low, m_high);
        update();
        m_changed();
    }
    QString m_prefix, m_suffix;
    std::int64_t m_low, m_high, m_step;
    std::int64_t *m_value;
    std::function<void()> m_changed;
    QLabel *m_label = nullptr;
    QToolButton *m_down = nullptr;
    QToolButton *m_up = nullptr;
};

// The key check's sentence can quote a path, so captions are plain text.
QLabel *captionLabel(const QString &text, const QColor &color)
{
    auto *label = new PlainTextLabel(text);
    label->setWordWrap(true);
    TextStyle::setCaptionFont(label);
    TextColor::set(label, color);
    return label;
}

QColor secondaryColor() { return TextStyle::secondaryColor(); }

// A caption with a symbol in front, for the notices and error lines.
QWidget *symbolLine(const QString &symbol, QLabel *text, QLabel **iconOut = nullptr)
{
    // The row takes both labels as children, so hiding the row hides symbol and text together.
    // Callers therefore show and hide the returned widget, not the label they passed in.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::symbol(symbol).pixmap(14, 14));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    if (iconOut)
        *iconOut = icon;
    return row;
}

// The form scrolls: the wheel over a drop-down the user has not focused
// scrolls it on, rather than silently changing a field of the profile.
class FormPicker : public QComboBox {
public:
    // StrongFocus takes focus by Tab and click but not by the wheel. With wheel focus, turning the
    // wheel over the box would focus it first and so get past the check in wheelEvent().
    FormPicker() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        if (hasFocus())
            QComboBox::wheelEvent(event);
        else
            event->ignore();
    }
};

// Items are added in the order of allCases(), so an item's index is its position in that list.
// caseAt() relies on this to turn an index back into a value; sorting or inserting items would
// break the pairing.
template <typename E>
QComboBox *enumPicker(E current)
{
    auto *picker = new FormPicker;
    for (E value : allCases<E>())
        picker->addItem(text(value));
    const auto cases = allCases<E>();
    picker->setCurrentIndex(int(std::find(cases.begin(), cases.end(), current) - cases.begin()));
    return picker;
}

// The inverse of enumPicker(). An index out of range is pulled to the nearest case: with three
// cases, -1 gives the first and 7 the last. The list must hold at least one case, since the upper
// bound would otherwise be -1, below the lower one.
template <typename E>
E caseAt(int index)
{
    return allCases<E>()[std::clamp<qsizetype>(index, 0, qsizetype(allCases<E>().size()) - 1)];
}

} // namespace

// Without a profile the form starts from a default one in password mode. The key mode is kept
// apart from the profile's path, so switching the login method back and forth loses no typed path;
// validateAndSave() settles which of the two counts. The file picker is held as a callable, with
// runKeyFilePanel() as its initial value.
ServerEditor::ServerEditor(const std::optional<ServerProfile> &profile,
                           const std::optional<QString> &password, const QStringList &availableGroups,
                           SaveAction onSave, KeyFileCheck keyFileCheck, QWidget *parent)
    : QDialog(parent), m_profile(profile.value_or(ServerProfile{})), m_password(password.value_or(QString())),
      m_keyMode(profile ? profile->usesPrivateKey() : false), m_availableGroups(availableGroups),
      m_onSave(std::move(onSave)), m_keyFileCheck(std::move(keyFileCheck)), m_pickFile(&ServerEditor::runKeyFilePanel)
{
    setObjectName(u"serverEditor"_s);
    setWindowModality(Qt::WindowModal);
    buildForm();
    refresh();
}

// buildScrollingContent() goes first because it makes the column that the sections are added to.
// The message lines and the buttons go into the outer layout instead, and fitToScreen() counts on
// exactly these three parts, with two gaps between them.
void ServerEditor::buildForm()
{
    setFixedWidth(sheetWidth);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QVBoxLayout *stack = buildScrollingContent(outer);
    buildConnectionSection(stack);
    buildAuthSection(stack);
    buildJumpSection(stack);
    buildTunnelSection(stack);
    buildOtherSection(stack);
    stack->addStretch(1);
    buildMessageLines(outer);
    buildButtons(outer);
}

QVBoxLayout *ServerEditor::buildScrollingContent(QVBoxLayout *outer)
{
    // The form can be taller than a small screen: it scrolls, the buttons stay.
    m_scroll = new QScrollArea;
    // The content follows the width of the viewport, so with the horizontal bar off its captions
    // wrap to the space there is and the form scrolls up and down only.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    auto *stack = new QVBoxLayout(m_content);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);

    m_title = new QLabel;
    m_title->setObjectName(u"title"_s);
    TextStyle::makeTitle(m_title, TextStyle::TitleLevel::sheet);
    stack->addWidget(m_title);
    return stack;
}

// The form layout comes back through the out parameter for adding rows and switching them on and
// off. The returned box is for callers that hide a whole section, as refresh() does with the jump
// host and the tunnel for protocols other than SSH.
QGroupBox *ServerEditor::addSection(QVBoxLayout *stack, const QString &title, QFormLayout **form)
{
    auto *box = new QGroupBox(title);
    *form = new QFormLayout(box);
    (*form)->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    stack->addWidget(box);
    return box;
}

// The member pointer ties the field to one string of m_profile: it supplies the first text and
// receives each edit. The link runs one way, so code that changes the profile string later must
// set the field's text itself.
QLineEdit *ServerEditor::textField(const QString &name, QString ServerProfile::*field)
{
    auto *edit = new QLineEdit(m_profile.*field);
    edit->setObjectName(name);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        m_profile.*field = text;
        refreshWhileTyping();
    });
    return edit;
}

QLineEdit *ServerEditor::integerField(const QString &name, std::int64_t ServerProfile::*field)
{
    auto *edit = new IntegerField(m_profile.*field, [this, field](std::int64_t value) {
        m_profile.*field = value;
        refreshWhileTyping();
    });
    edit->setObjectName(name);
    return edit;
}

// Uses refresh() rather than refreshWhileTyping(): a click may show or hide several rows, and the
// sheet is then free to shrink as well as grow.
QCheckBox *ServerEditor::toggle(const QString &name, const QString &label, bool ServerProfile::*field)
{
    auto *box = new QCheckBox(label);
    box->setObjectName(name);
    box->setChecked(m_profile.*field);
    // Connected after setChecked(), because toggled also fires for changes made by code. The other
    // way round, a stored true would call refresh() while later sections are still unbuilt.
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        m_profile.*field = on;
        refresh();
    });
    return box;
}

void ServerEditor::buildConnectionSection(QVBoxLayout *stack)
{
    addSection(stack, u"连接"_s, &m_connection);
    m_protocolPicker = enumPicker(m_profile.connectionProtocol);
    m_protocolPicker->setObjectName(u"protocol"_s);
    // activated reports the user's choice and not setCurrentIndex(), so changeProtocol() can set
    // the system picker from code without running that picker's handler. It also fires when the
    // current item is picked again.
    connect(m_protocolPicker, &QComboBox::activated, this,
            [this](int index) { changeProtocol(caseAt<ConnectionProtocol>(index)); });
    m_nameField = textField(u"name"_s, &ServerProfile::name);
    m_hostField = textField(u"host"_s, &ServerProfile::host);
    m_portField = integerField(u"port"_s, &ServerProfile::port);
    m_usernameField = textField(u"username"_s, &ServerProfile::username);
    m_systemPicker = enumPicker(m_profile.operatingSystem);
    m_systemPicker->setObjectName(u"operatingSystem"_s);
    connect(m_systemPicker, &QComboBox::activated, this, [this](int index) {
        m_profile.operatingSystem = caseAt<ServerOperatingSystem>(index);
        refresh();
    });
    m_connection->addRow(u"协议"_s, m_protocolPicker);
    m_connection->addRow(u"名称"_s, m_nameField);
    m_connection->addRow(u"主机地址"_s, m_hostField);
    m_connection->addRow(u"端口"_s, m_portField);
    m_connection->addRow(u"用户名"_s, m_usernameField);
    m_connection->addRow(u"服务器系统"_s, m_systemPicker);
}

void ServerEditor::buildAuthSection(QVBoxLayout *stack)
{
    addSection(stack, u"认证"_s, &m_auth);
    m_telnetNotice = captionLabel(u"Telnet 不加密通信内容，请只在可信内网使用。"_s, NamedColors::orange());
    m_rdpNotice = captionLabel(
        u"在 Quellmark 标签中连接 Windows 桌面。域账号可填写「域名\\用户名」或 user@domain。"_s, secondaryColor());
    // refresh() addresses these two notices as rows 0 and 1 of the form, since their row widgets
    // are not kept. They must stay first and in this order; a row added above them would make
    // refresh() hide the wrong ones.
    m_auth->addRow(symbolLine(u"exclamationmark.shield"_s, m_telnetNotice));
    m_auth->addRow(symbolLine(u"display"_s, m_rdpNotice));

    m_keyModePicker = new SegmentedControl;
    m_keyModePicker->setObjectName(u"keyMode"_s);
    m_keyModePicker->addSegment(u"密码 / SSH Agent"_s, QIcon(), u"passwordMode"_s);
    m_keyModePicker->addSegment(u"私钥文件"_s, QIcon(), u"keyFileMode"_s);
    m_keyModePicker->setCurrentIndex(m_keyMode ? 1 : 0);
    // The handler takes id 1 for the key file, which matches the order in which the segments were
    // added and the index that refresh() sets.
    connect(m_keyModePicker, &SegmentedControl::activated, this, [this](int id) {
        m_keyMode = id == 1;
        refresh();
    });
    m_auth->addRow(u"登录方式"_s, m_keyModePicker);
    m_auth->addRow(u"私钥路径"_s, buildKeyRow());
    m_rememberToggle = toggle(u"rememberPassword"_s, u"记住密码"_s, &ServerProfile::rememberPassword);
    m_auth->addRow(m_rememberToggle);
    m_auth->addRow(u"登录密码"_s, buildPasswordRow());
}

QWidget *ServerEditor::buildKeyRow()
{
    // The key's error line sits under its field, in the same row: a form
    // row of its own, shown later, kept no height.
    m_keyRow = new QWidget;
    auto *keyColumn = new QVBoxLayout(m_keyRow);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    auto *keyLayout = new QHBoxLayout;
    keyColumn->addLayout(keyLayout);
    m_keyField = new QLineEdit(m_profile.identityFile);
    m_keyField->setObjectName(u"privateKey"_s);
    m_keyField->setPlaceholderText(u"~/.ssh/id_ed25519"_s);
    connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString &path) {
        // setIdentityFile() refreshes and so may show or drop the error line under the field. The
        // flag around the call keeps the sheet from shrinking under the user, as
        // refreshWhileTyping() does for the other fields.
        m_typing = true;
        setIdentityFile(path);
        m_typing = false;
    });
    auto *chooseButton = new QPushButton(u"选择文件…"_s);
    chooseButton->setObjectName(u"chooseKeyFile"_s);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could open the
    // file panel once this button has the focus. Turning it off leaves Enter to the save button.
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, &ServerEditor::choosePrivateKey);
    keyLayout->addWidget(m_keyField, 1);
    keyLayout->addWidget(chooseButton);
    m_keyErrorLabel = captionLabel(QString(), NamedColors::red());
    m_keyErrorLabel->setObjectName(u"keyError"_s);
    m_keyErrorLine = symbolLine(u"exclamationmark.triangle"_s, m_keyErrorLabel);
    keyColumn->addWidget(m_keyErrorLine);
    return m_keyRow;
}

QWidget *ServerEditor::buildPasswordRow()
{
    m_passwordRow = new QWidget;
    auto *passwordLayout = new QHBoxLayout(m_passwordRow);
    passwordLayout->setContentsMargins(0, 0, 0, 0);
    m_passwordField = new QLineEdit(m_password);
    m_passwordField->setObjectName(u"password"_s);
    m_passwordField->setEchoMode(QLineEdit::Password);
    // No refresh here: no row, text or check shown by the form depends on what the password is,
    // only on whether it is remembered.
    connect(m_passwordField, &QLineEdit::textEdited, this, [this](const QString &text) { m_password = text; });
    m_revealButton = new QToolButton;
    m_revealButton->setObjectName(u"revealPassword"_s);
    m_revealButton->setAutoRaise(true);
    connect(m_revealButton, &QToolButton::clicked, this, [this] {
        m_showsPassword = !m_showsPassword;
        refresh();
    });
    passwordLayout->addWidget(m_passwordField, 1);
    passwordLayout->addWidget(m_revealButton);
    return m_passwordRow;
}

void ServerEditor::buildJumpSection(QVBoxLayout *stack)
{
    m_jumpBox = addSection(stack, u"SSH 跳板机"_s, &m_jump);
    m_jumpToggle = toggle(u"jumpHostEnabled"_s, u"通过跳板机连接"_s, &ServerProfile::jumpHostEnabled);
    m_jumpHostField = textField(u"jumpHost"_s, &ServerProfile::jumpHost);
    m_jumpPortField = integerField(u"jumpPort"_s, &ServerProfile::jumpPort);
    m_jumpUserField = textField(u"jumpUsername"_s, &ServerProfile::jumpUsername);
    m_jumpNote = captionLabel(u"这里选择的私钥用于目标服务器。跳板机的认证请在 SSH 配置或 SSH Agent 中设置。"_s,
                              secondaryColor());
    m_jump->addRow(m_jumpToggle);
    m_jump->addRow(u"跳板机地址"_s, m_jumpHostField);
    m_jump->addRow(u"跳板机端口"_s, m_jumpPortField);
    m_jump->addRow(u"跳板机用户"_s, m_jumpUserField);
    m_jump->addRow(m_jumpNote);
}

void ServerEditor::buildTunnelSection(QVBoxLayout *stack)
{
    m_tunnelBox = addSection(stack, u"SSH 隧道"_s, &m_tunnel);
    m_tunnelToggle = toggle(u"tunnelEnabled"_s, u"启用隧道"_s, &ServerProfile::tunnelEnabled);
    m_tunnelModePicker = enumPicker(m_profile.tunnelMode);
    m_tunnelModePicker->setObjectName(u"tunnelMode"_s);
    connect(m_tunnelModePicker, &QComboBox::activated, this, [this](int index) {
        m_profile.tunnelMode = caseAt<TunnelMode>(index);
        refresh();
    });
    m_tunnelLocalPortField = integerField(u"tunnelLocalPort"_s, &ServerProfile::tunnelLocalPort);
    m_tunnelHostField = textField(u"tunnelDestinationHost"_s, &ServerProfile::tunnelDestinationHost);
    m_tunnelPortField = integerField(u"tunnelDestinationPort"_s, &ServerProfile::tunnelDestinationPort);
    m_tunnelHelp = captionLabel(QString(), secondaryColor());
    m_tunnelHelp->setObjectName(u"tunnelHelp"_s);
    m_tunnel->addRow(m_tunnelToggle);
    m_tunnel->addRow(u"模式"_s, m_tunnelModePicker);
    m_tunnel->addRow(u"本地监听端口"_s, m_tunnelLocalPortField);
    m_tunnel->addRow(u"目标主机"_s, m_tunnelHostField);
    m_tunnel->addRow(u"目标端口"_s, m_tunnelPortField);
    m_tunnel->addRow(m_tunnelHelp);
}

void ServerEditor::buildOtherSection(QVBoxLayout *stack)
{
    addSection(stack, u"其他"_s, &m_other);
    m_environmentPicker = enumPicker(m_profile.environment);
    m_environmentPicker->setObjectName(u"environment"_s);
    connect(m_environmentPicker, &QComboBox::activated, this, [this](int index) {
        m_profile.environment = caseAt<ServerEnvironment>(index);
        refresh();
    });
    m_aliasField = textField(u"tabAlias"_s, &ServerProfile::tabAlias);
    m_aliasField->setPlaceholderText(u"留空使用服务器名称"_s);
    m_groupPicker = new FormPicker;
    m_groupPicker->setObjectName(u"group"_s);
    m_groupPicker->addItems(m_availableGroups);
    // A group the list lacks stays the profile's until the user picks another.
    m_groupPicker->setCurrentIndex(int(m_availableGroups.indexOf(m_profile.group)));
    connect(m_groupPicker, &QComboBox::activated, this,
            [this](int index) { m_profile.group = m_availableGroups.value(index, m_profile.group); });
    // The pointer leads into m_profile, a member of this dialog, so the stepper changes the
    // profile itself and the callback only has to redraw. The same holds for the retry stepper
    // below.
    m_keepAliveStepper = new Stepper(u"SSH 心跳："_s, u" 秒"_s, 10, 120, 10, &m_profile.keepAliveSeconds,
                                     [this] { refresh(); });
    m_keepAliveStepper->setObjectName(u"keepAlive"_s);
    m_reconnectToggle = toggle(u"autoReconnect"_s, u"断线自动重连"_s, &ServerProfile::autoReconnect);
    m_retryStepper = new Stepper(u"最多重试："_s, u" 次"_s, 1, 20, 1, &m_profile.maxReconnectAttempts,
                                 [this] { refresh(); });
    m_retryStepper->setObjectName(u"maxReconnectAttempts"_s);
    m_other->addRow(u"环境标记"_s, m_environmentPicker);
    m_other->addRow(u"标签别名"_s, m_aliasField);
    m_other->addRow(u"分组"_s, m_groupPicker);
    m_other->addRow(m_keepAliveStepper);
    m_other->addRow(m_reconnectToggle);
    m_other->addRow(m_retryStepper);
}

void ServerEditor::buildMessageLines(QVBoxLayout *outer)
{
    // Under the form, not in it: on a screen where the form scrolls, the
    // refusal and the hint stay whole above the buttons.
    m_messageArea = new QWidget;
    auto *stack = new QVBoxLayout(m_messageArea);
    stack->setContentsMargins(24, 0, 24, 0);
    stack->setSpacing(12);
    outer->addWidget(m_messageArea);

    m_messageLabel = new PlainTextLabel;
    m_messageLabel->setObjectName(u"validationMessage"_s);
    m_messageLabel->setWordWrap(true);
    QPalette red = m_messageLabel->palette();
    red.setColor(QPalette::WindowText, NamedColors::red());
    m_messageLabel->setPalette(red);
    m_messageRow = symbolLine(u"exclamationmark.triangle.fill"_s, m_messageLabel);
    stack->addWidget(m_messageRow);

    m_footer = captionLabel(QString(), secondaryColor());
    m_footer->setObjectName(u"footer"_s);
    stack->addWidget(m_footer);
}

void ServerEditor::buildButtons(QVBoxLayout *outer)
{
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 0, 24, 24);
    buttons->addStretch(1);
    auto *cancel = new QPushButton(u"取消"_s);
    cancel->setObjectName(u"cancel"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *save = new QPushButton(u"保存"_s);
    save->setObjectName(u"save"_s);
    // Makes Enter in a text field save the form, which still passes through all checks of
    // validateAndSave().
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, &ServerEditor::validateAndSave);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    // Kept because fitToScreen() needs the bar's height to work out what is left for the form.
    m_buttonBar = buttons;
}

// Both conditions count, because m_keyMode outlives a change of protocol. After SSH with a key
// file is switched to Telnet, this turns false and the password rows come back; switching back to
// SSH restores the key row.
bool ServerEditor::editingPrivateKey() const
{
    return m_profile.connectionProtocol == ConnectionProtocol::ssh && m_keyMode;
}

// The order decides: a key file comes before the password texts, and RDP before the remembered
// password, because the RDP text already covers both states of that toggle.
QString ServerEditor::footerHelpText() const
{
    if (editingPrivateKey())
        return u"仅保存私钥路径，不复制密钥。加密私钥可在终端输入口令；后台传输和监控请先用 ssh-add 解锁。"_s;
    if (m_profile.connectionProtocol == ConnectionProtocol::rdp)
        return u"首次连接须核对远程桌面证书。勾选记住密码将使用系统密钥环；否则在连接时输入。"_s;
    if (m_profile.rememberPassword)
        return u"密码仅加密保存在系统密钥环中，不会写入服务器配置。"_s;
    return u"未选择记住密码时，可在连接后的终端中输入。"_s;
}

QString ServerEditor::tunnelHelpText() const
{
    const QString port = QString::number(m_profile.tunnelLocalPort);
    switch (m_profile.tunnelMode) {
    case TunnelMode::local: return u"访问本机 127.0.0.1:"_s + port + u"，流量经 SSH 转发到目标服务。"_s;
    case TunnelMode::remote: return u"服务器将监听端口 "_s + port + u"，并把流量转发到目标服务。"_s;
    case TunnelMode::dynamic: return u"在本机 127.0.0.1:"_s + port + u" 启动 SOCKS5 代理。"_s;
    }
    return {};
}

// Safe to call after any change once the form is built: it reads the state and sets what is shown,
// but does not write text fields or toggles back. Code that changes the profile behind such a
// field must update that field too.
void ServerEditor::refresh()
{
    const bool ssh = m_profile.connectionProtocol == ConnectionProtocol::ssh;
    m_title->setText(m_profile.name.isEmpty() ? u"添加服务器"_s : u"编辑服务器"_s);

    m_auth->setRowVisible(0, m_profile.connectionProtocol == ConnectionProtocol::telnet);
    m_auth->setRowVisible(1, m_profile.connectionProtocol == ConnectionProtocol::rdp);
    m_auth->setRowVisible(m_keyModePicker, ssh);
    m_keyModePicker->setCurrentIndex(m_keyMode ? 1 : 0);
    m_auth->setRowVisible(m_keyRow, ssh && m_keyMode);
    m_keyErrorLabel->setText(m_keyError.value_or(QString()));
    m_keyErrorLine->setVisible(m_keyError.has_value());
    // Hiding these rows does not reset rememberPassword. The choice is there again when the user
    // returns to password login, which is why saving asks for the key mode as well as for the
    // toggle.
    m_auth->setRowVisible(m_rememberToggle, !editingPrivateKey());
    m_auth->setRowVisible(m_passwordRow, !editingPrivateKey() && m_profile.rememberPassword);
    m_passwordField->setEchoMode(m_showsPassword ? QLineEdit::Normal : QLineEdit::Password);
    m_revealButton->setIcon(Icons::symbol(m_showsPassword ? u"eye.slash"_s : u"eye"_s));
    m_revealButton->setAccessibleName(m_showsPassword ? u"隐藏密码"_s : u"显示密码"_s);
    m_revealButton->setToolTip(m_revealButton->accessibleName());

    m_jumpBox->setVisible(ssh);
    for (QWidget *row : {static_cast<QWidget *>(m_jumpHostField), static_cast<QWidget *>(m_jumpPortField),
                         static_cast<QWidget *>(m_jumpUserField), static_cast<QWidget *>(m_jumpNote)})
        m_jump->setRowVisible(row, m_profile.jumpHostEnabled);
    m_jumpUserField->setPlaceholderText(m_profile.username);

    m_tunnelBox->setVisible(ssh);
    const bool tunnel = m_profile.tunnelEnabled;
    const bool toDestination = m_profile.tunnelMode != TunnelMode::dynamic;
    m_tunnel->setRowVisible(m_tunnelModePicker, tunnel);
    m_tunnel->setRowVisible(m_tunnelLocalPortField, tunnel);
    // The form made this label itself from the row's text, so it is looked up by its field. In
    // remote mode the listening port is on the server, and the label has to say so.
    if (auto *label = qobject_cast<QLabel *>(m_tunnel->labelForField(m_tunnelLocalPortField)))
        label->setText(m_profile.tunnelMode == TunnelMode::remote ? u"远程监听端口"_s : u"本地监听端口"_s);
    m_tunnel->setRowVisible(m_tunnelHostField, tunnel && toDestination);
    m_tunnel->setRowVisible(m_tunnelPortField, tunnel && toDestination);
    m_tunnel->setRowVisible(m_tunnelHelp, tunnel);
    m_tunnelHelp->setText(tunnelHelpText());

    m_other->setRowVisible(m_keepAliveStepper, ssh);
    static_cast<Stepper *>(m_keepAliveStepper)->update();
    static_cast<Stepper *>(m_retryStepper)->update();
    // An RDP tab never reconnects by itself: these rows would promise it.
    const bool reconnects = m_profile.connectionProtocol != ConnectionProtocol::rdp;
    m_other->setRowVisible(m_reconnectToggle, reconnects);
    m_other->setRowVisible(m_retryStepper, reconnects && m_profile.autoReconnect);

    // A refusal of a field goes as soon as that field passes its check: a
    // corrected host no longer says it is missing. Other messages stay
    // until the next save.
    if (m_validationField && !ProfileValidator::fieldProblem(m_profile, *m_validationField)) {
        m_validationMessage.clear();
        m_validationField.reset();
    }
    m_messageLabel->setText(m_validationMessage);
    m_messageRow->setVisible(!m_validationMessage.isEmpty());
    m_footer->setText(footerHelpText());
    // Last, because it measures the content: rows and texts set after it would not be counted in
    // the height.
    fitToScreen();
}

void ServerEditor::refreshWhileTyping()
{
    m_typing = true;
    refresh();
    m_typing = false;
}

void ServerEditor::fitToScreen()
{
    // The sheet's height follows its content, up to what the screen offers
    // once the window frame, the button bar and the lines above it are
    // taken off.
    const QWidget *anchor = parentWidget() ? parentWidget()->window() : this;
    const QScreen *screen = anchor->screen();
    const int available = screen ? screen->availableGeometry().height() : 768;
    constexpr int assumedTitleBar = 40; // until the window manager has framed the sheet
    // Typing never moves the buttons: the sheet keeps the frame it was
    // fitted with (the window manager frames it only after it shows, so the
    // first keystroke would learn a smaller one) and never gets shorter.
    const bool keepSize = m_typing && isVisible();
    const int keptHeight = height();
    int frame = isVisible() && frameGeometry().height() > height() ? frameGeometry().height() - height()
                                                                  : assumedTitleBar;
    if (keepSize && m_fittedFrame)
        frame = *m_fittedFrame;
    else if (isVisible())
        m_fittedFrame = frame;
    // The lines under the form are as high as they wrap at the sheet's
    // width, fixed so that the sheet's own height does not guess another.
    m_messageArea->setFixedHeight(m_messageArea->layout()->totalHeightForWidth(sheetWidth));
    // The outer layout stacks form, messages and buttons, hence two spacings. With 1000 available,
    // a frame of 40, a bar of 56, messages of 32 and gaps of 6, buttons is 100 and room is 860.
    const int buttons = m_buttonBar->sizeHint().height() + layout()->spacing() + m_messageArea->height()
        + layout()->spacing();
    // The floor of 160 keeps a usable strip of the form on a very low screen, where the
    // subtraction could give little or even a negative number.
    const int room = std::max(available - frame - buttons, 160);
    // A row that typing shows or hides (the key's error, a rewrapped help
    // line) must not move the buttons under the pointer: while typing the
    // sheet only grows.
    int wanted = m_content->sizeHint().height();
    if (m_typing && isVisible())
        wanted = std::max(wanted, m_shownContentHeight);
    m_shownContentHeight = wanted;
    // The minimum asks for the full content height where it fits: with a room of 860, content of
    // 500 gets 500 and shows whole, while content of 1200 gets 860 and scrolls.
    m_scroll->setMinimumHeight(std::min(wanted, room));
    m_scroll->setMaximumHeight(room);
    setMaximumHeight(available - frame);
    adjustSize();
    // adjustSize() may have made the sheet lower than before the keystroke, so the height noted at
    // the start is put back. It had to be read before any of the limits changed.
    if (keepSize && height() < keptHeight)
        resize(width(), keptHeight);
}

// The port follows the protocol only while it is still the old protocol's default: 22 becomes 3389
// on going from SSH to RDP, but 2222 stays. The old protocol must be read before the new one is
// stored, or that comparison would be made with the wrong default.
void ServerEditor::changeProtocol(ConnectionProtocol next)
{
    const ConnectionProtocol previous = m_profile.connectionProtocol;
    if (next == previous)
        return;
    m_profile.connectionProtocol = next;
    if (m_profile.port == defaultPort(previous)) {
        m_profile.port = defaultPort(next);
        // refresh() does not rewrite number fields, so the new port is put into its field here;
        // otherwise the field would go on showing the old one.
        static_cast<IntegerField *>(m_portField)->show(m_profile.port);
    }
    // RDP presets Windows in the profile and in the picker together. Leaving RDP again does not
    // bring the earlier system back.
    if (next == ConnectionProtocol::rdp) {
        m_profile.operatingSystem = ServerOperatingSystem::windows;
        m_systemPicker->setCurrentIndex(m_systemPicker->findText(text(ServerOperatingSystem::windows)));
    }
    refresh();
}

void ServerEditor::setIdentityFile(const QString &path)
{
    m_profile.identityFile = path;
    // Once an error shows, it follows the typing; before that typing checks nothing.
    if (m_keyError)
        m_keyError = m_keyFileCheck(path);
    refresh();
}

void ServerEditor::choosePrivateKey()
{
    // A cancelled panel gives nothing, and then the path and any error shown for it stay as they
    // were.
    const std::optional<QString> chosen = m_pickFile(this);
    if (!chosen)
        return;
    m_profile.identityFile = *chosen;
    // setText() does not run the handler for typed text, so the path is stored and checked here
    // directly. Unlike typing, a chosen file is checked at once, even if no error was showing.
    m_keyField->setText(*chosen);
    m_keyError = m_keyFileCheck(*chosen);
    refresh();
}

std::optional<QString> ServerEditor::runKeyFilePanel(QWidget *parent)
{
    return SSHFolderChooser::choose(parent, {u"选择 SSH 私钥文件"_s, u"使用此私钥"_s, QString()});
}

void ServerEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fitToScreen(); // now on its window's screen
    // The name field gets the focus on the first showing only; if the dialog is hidden and shown
    // again, the focus is not pulled away from where the user was.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        focus(Field::name);
    }
}

// Every value of Field needs a case here, since target is used right after the switch and starts
// as null.
void ServerEditor::focus(Field field)
{
    QLineEdit *target = nullptr;
    switch (field) {
    case Field::name: target = m_nameField; break;
    case Field::host: target = m_hostField; break;
    case Field::username: target = m_usernameField; break;
    case Field::privateKey: target = m_keyField; break;
    }
    target->setFocus(Qt::OtherFocusReason);
}

// refresh() drops the message at once if the named field passes ProfileValidator::fieldProblem(),
// so field must be one that still fails it. With no field, the message stays until another call
// replaces it. The focus moves last, when the rows are in their final state.
void ServerEditor::fail(const QString &message, std::optional<Field> field)
{
    m_validationMessage = message;
    m_validationField = field;
    refresh();
    if (field)
        focus(*field);
}

void ServerEditor::validateAndSave()
{
    if (const auto problem = ProfileValidator::formProblem(m_profile))
        return fail(problem->message, problem->field);

    const ServerProfile &p = m_profile;
    const bool ssh = p.connectionProtocol == ConnectionProtocol::ssh;
    // Trimming and clearing happen on this copy. The form keeps what the user typed, so a refused
    // save changes none of the fields.
    ServerProfile saved = p;
    saved.tabAlias = p.tabAlias.trimmed();
    if (ssh) {
        if (editingPrivateKey()) {
            if (auto problem = m_keyFileCheck(p.identityFile)) {
                // A bad key file is reported under its own field rather than through fail(). Once
                // m_keyError is set, setIdentityFile() checks the path again at each edit, so the
                // line goes away as soon as the path is good.
                m_keyError = problem;
                refresh();
                focus(Field::privateKey);
                return;
            }
            saved.identityFile = p.identityFile.trimmed();
        } else {
            // With password login chosen, a path left over from key mode is not saved along. For
            // Telnet and RDP the path is passed on untouched.
            saved.identityFile.clear();
        }
    }
    // Nothing means that no password is to be remembered. With the toggle on and an empty field,
    // the action gets an empty string instead, which is not the same as nothing.
    std::optional<QString> password;
    if (!editingPrivateKey() && saved.rememberPassword)
        password = m_password;
    // The action runs while the dialog is still open, so whoever waits for accepted finds the save
    // action already finished.
    m_onSave(saved, password);
    accept();
}
