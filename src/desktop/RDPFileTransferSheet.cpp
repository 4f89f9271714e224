/*
 * Presents the shared transfer folder of one session in a window-modal sheet. The constructor
 * stacks the sections and connects the session's signals to refresh, which fits the visible parts
 * and button texts to the sharing and connection state. The buttons' results take a separate path:
 * setMessages shows them in a row that refresh never touches, so a state change doesn't wipe an
 * error. Typing the path and switching sharing close the sheet on success, while the other actions
 * leave it open.
 */
#include "RDPFileTransferSheet.h"

#include "Divider.h"
#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "RDPDesktopRuntime.h"
#include "RDPSharedFolder.h"
#include "TerminalSession.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

constexpr int sheetWidth = 440;
constexpr int padding = 22;
constexpr int spacing = 14;
constexpr int iconSize = 16;

const QString openFailed = u"无法在文件管理器中打开传输文件夹："_s;
const QString folderRefused = u"系统未能打开此文件夹。"_s;
const QString prepareFailed = u"无法准备传输文件夹："_s;
const QString copied = u"已复制到本机剪贴板。"_s;
const QString copyFailed = u"无法复制。请选中上方路径后再试。"_s;

QLabel *headline(const QString &text)
{
    auto *label = new QLabel(text);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLabel *paragraph(const QString &text)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Push buttons in a QDialog are auto-default unless told otherwise, and Return would then press
// one of them. Turning that off here covers every button of the sheet.
QPushButton *button(const QString &objectName, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(objectName);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Opening a folder goes through the function in m_openFolder, which by default hands a local file
// URL to the desktop. Its bool result tells openFolder whether the system accepted the request.
RDPFileTransferSheet::RDPFileTransferSheet(TerminalSession *session, QWidget *parent)
    : QDialog(parent), m_session(session),
      m_openFolder([](const QString &folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); })
{
    setObjectName(u"rdpFileTransferSheet"_s);
    setWindowTitle(u"Windows 文件传输"_s);
    setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(spacing);
    // Ties the sheet to its layout's size hint: the user can't resize it, and it grows or shrinks
    // by itself when the Windows section or the message row is shown or hidden.
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addLayout(makeHeader(session->profile().subtitle()));
    column->addWidget(new Divider);
    addLocalFolderSection(column);
    column->addWidget(makeWindowsSection());
    column->addWidget(makeMessageRow());
    column->addWidget(new Divider);
    m_note = paragraph({});
    m_note->setObjectName(u"sharingNote"_s);
    TextStyle::setSecondary(m_note);
    column->addWidget(m_note);
    column->addLayout(makeButtons());

    // Everything takes the sheet's one width; the height follows the content.
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->setMaximumWidth(sheetWidth - 2 * padding);
    // The sheet's 440 less 22 on either side leaves 396. The others only have this as a maximum;
    // the fixed note holds the column at that width, whichever text refresh gives it. This must
    // run after all sections are added, or later children would miss the limit.
    m_note->setFixedWidth(sheetWidth - 2 * padding);

    connect(session, &TerminalSession::stateChanged, this, &RDPFileTransferSheet::refresh);
    connect(session, &TerminalSession::rdpRuntimeChanged, this, &RDPFileTransferSheet::refresh);
    connect(session, &TerminalSession::rdpFileSharingEnabledChanged, this, &RDPFileTransferSheet::refresh);
    // Starts with the message row hidden, since refresh doesn't set it.
    setMessages(std::nullopt, std::nullopt);
    refresh();
}

QLayout *RDPFileTransferSheet::makeHeader(const QString &subtitleText)
{
    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    auto *titleRow = new QHBoxLayout;
    auto *titleIcon = new QLabel;
    titleIcon->setPixmap(Icons::symbol(u"folder"_s).pixmap(QSize(20, 20)));
    auto *title = new QLabel(u"Windows 文件传输"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    titleRow->addWidget(titleIcon);
    titleRow->addWidget(title, 1);
    header->addLayout(titleRow);
    auto *subtitle = new PlainTextLabel(subtitleText);
    TextStyle::setSecondary(subtitle);
    header->addWidget(subtitle);
    return header;
}

// Adds its widgets straight to the sheet's column, because this part stays visible whether or not
// sharing is on.
void RDPFileTransferSheet::addLocalFolderSection(QVBoxLayout *column)
{
    column->addWidget(headline(u"本机上的传输文件夹"_s));
    column->addWidget(paragraph(
        u"将要发送的文件复制到此文件夹，或在这里取回从 Windows 复制过来的文件。停止共享后，文件仍保留在本机上。"_s));
    auto *open = button(u"openFolder"_s, u"在文件管理器中打开文件夹"_s);
    connect(open, &QPushButton::clicked, this, &RDPFileTransferSheet::openFolder);
    column->addWidget(open, 0, Qt::AlignLeft);
}

// Puts everything about the Windows side, its divider included, into one widget, so that refresh
// can show or hide it with a single call.
QWidget *RDPFileTransferSheet::makeWindowsSection()
{
    m_windowsSection = new QWidget;
    m_windowsSection->setObjectName(u"windowsSection"_s);
    auto *windows = new QVBoxLayout(m_windowsSection);
    windows->setContentsMargins(0, 0, 0, 0);
    windows->setSpacing(spacing);
    windows->addWidget(new Divider);
    windows->addWidget(headline(u"Windows 文件资源管理器"_s));
    windows->addWidget(
        paragraph(u"在地址栏输入以下路径，然后按回车。如果打不开，请向管理员确认服务器允许驱动器重定向。"_s));
    auto *path = new PlainTextLabel(windowsPath);
    path->setObjectName(u"windowsPath"_s);
    path->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    windows->addWidget(path);
    auto *pathRow = new QHBoxLayout;
    auto *copy = button(u"copyPath"_s, u"复制路径到本机"_s);
    connect(copy, &QPushButton::clicked, this, &RDPFileTransferSheet::copyPath);
    m_type = button(u"typePath"_s, u"输入到远程桌面"_s);
    m_type->setToolTip(u"先点击 Windows 文件资源管理器的地址栏，再打开此面板输入路径。"_s);
    connect(m_type, &QPushButton::clicked, this, &RDPFileTransferSheet::typePath);
    pathRow->addWidget(copy);
    pathRow->addWidget(m_type);
    pathRow->addStretch(1);
    windows->addLayout(pathRow);
    return m_windowsSection;
}

QWidget *RDPFileTransferSheet::makeMessageRow()
{
    m_messageRow = new QWidget;
    m_messageRow->setObjectName(u"sheetMessageRow"_s);
    auto *messageLine = new QHBoxLayout(m_messageRow);
    messageLine->setContentsMargins(0, 0, 0, 0);
    m_messageIcon = new QLabel;
    m_messageIcon->setPixmap(Icons::symbol(u"exclamationmark.triangle"_s).pixmap(QSize(iconSize, iconSize)));
    m_message = new PlainTextLabel;
    m_message->setObjectName(u"sheetMessage"_s);
    m_message->setWordWrap(true);
    messageLine->addWidget(m_messageIcon, 0, Qt::AlignTop);
    messageLine->addWidget(m_message, 1);
    return m_messageRow;
}

QLayout *RDPFileTransferSheet::makeButtons()
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = button(u"closeSheet"_s, u"关闭"_s);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_toggle = button(u"toggleSharing"_s, {});
    // Prominent by its bold title, but bound to no key: Return must not
    // switch sharing by accident.
    QFont prominent = m_toggle->font();
    prominent.setBold(true);
    m_toggle->setFont(prominent);
    connect(m_toggle, &QPushButton::clicked, this, &RDPFileTransferSheet::toggleSharing);
    buttons->addWidget(close);
    buttons->addWidget(m_toggle);
    return buttons;
}

// Derives every text from two facts, whether sharing is on and whether the session is live.
// Connecting counts as live, because switching then means a reconnect as well. Typing the path
// needs more, a session that is fully connected.
void RDPFileTransferSheet::refresh()
{
    if (!m_session)
        return;
    const bool sharing = m_session->rdpFileSharingEnabled();
    const ConnectionState &state = m_session->state();
    const bool live = state.isConnecting() || state.isConnected();
    m_windowsSection->setVisible(sharing);
    m_type->setEnabled(state.isConnected());
    if (sharing) {
        m_note->setText(live ? u"停止共享会重新连接当前桌面。请先等待正在复制的文件传输完成。"_s
                             : u"当前未连接。停止共享后，下次连接不会共享文件夹。"_s);
        m_toggle->setText(live ? u"停止共享并重连"_s : u"停止共享"_s);
    } else {
        m_note->setText(u"开启后，这台 Windows 主机可以读取、更改或删除此专用文件夹中的所有文件。不会共享本机的其他文件夹。"_s);
        m_toggle->setText(live ? u"开启共享并重连"_s : u"开启共享并连接"_s);
    }
}

// Each call replaces both messages, so passing nothing twice clears the row. The parameters are
// moved into the members first, and from there on only the members may be read.
void RDPFileTransferSheet::setMessages(std::optional<QString> feedback, std::optional<QString> error)
{
    m_feedback = std::move(feedback);
    m_errorMessage = std::move(error);
    // The error wins over the neutral line.
    const std::optional<QString> &shown = m_errorMessage ? m_errorMessage : m_feedback;
    m_messageRow->setVisible(shown.has_value());
    m_messageIcon->setVisible(m_errorMessage.has_value());
    m_message->setText(shown.value_or(QString()));
    TextColor::set(m_message, m_errorMessage ? NamedColors::red() : TextStyle::secondaryColor());
}

// Prepares the folder for this profile before opening it, and this works with sharing off too. The
// two failures, preparing and opening, share the same opening words but give their own reason.
// Success clears an error left by an earlier try.
void RDPFileTransferSheet::openFolder()
{
    if (!m_session)
        return;
    const auto folder = RDPSharedFolder::prepare(m_session->profile().id);
    if (!folder) {
        setMessages(std::nullopt, openFailed + folder.error().description());
        return;
    }
    if (!m_openFolder || !m_openFolder(*folder)) {
        setMessages(std::nullopt, openFailed + folderRefused);
        return;
    }
    setMessages(std::nullopt, std::nullopt);
}

void RDPFileTransferSheet::copyPath()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // setText reports no result, so success is judged by reading the clipboard back. Clearing it
    // first keeps a path left from an earlier copy from passing for a new one.
    clipboard->clear();
    clipboard->setText(windowsPath);
    if (clipboard->text() == windowsPath)
        setMessages(copied, std::nullopt);
    else
        setMessages(std::nullopt, copyFailed);
}

// Sends the path to whatever has the keyboard focus in Windows, which is why the button's tooltip
// asks for a click on the address bar first.
void RDPFileTransferSheet::typePath()
{
    // The state is tested again here, as the method doesn't rely on the button being disabled.
    if (!m_session || !m_session->state().isConnected())
        return;
    auto *runtime = qobject_cast<RDPDesktopRuntime *>(m_session->rdpRuntime());
    if (!runtime)
        return;
    // No Return: the user presses it on the Windows side.
    for (const QChar unit : windowsPath) {
        // Each UTF-16 unit goes out as a press followed by its release, in the order of the path,
        // so no unit is still held when the next one starts.
        runtime->sendUnicode(unit.unicode(), true);
        runtime->sendUnicode(unit.unicode(), false);
    }
    accept();
}

// Asks the session for the opposite of its present setting. On failure the sheet stays open with
// the reason, and the texts still come from the session's own value, not from an assumed new one.
void RDPFileTransferSheet::toggleSharing()
{
    if (!m_session)
        return;
    const auto switched = m_session->setRDPFileSharingEnabled(!m_session->rdpFileSharingEnabled());
    if (!switched) {
        setMessages(std::nullopt, prepareFailed + switched.error());
        return;
    }
    accept();
}
