#include "HostKeyVerificationView.h"

#include "Icons.h"
#include "NamedColors.h"
#include "PlainTextLabel.h"
#include "TextColor.h"
#include "TextStyle.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {
constexpr int sheetWidth = 520;

QGroupBox *fingerprintBox(const QString &title, const QString &fingerprint, const QString &name)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(name);
    auto *layout = new QVBoxLayout(box);
    auto *label = new PlainTextLabel(fingerprint);
    label->setObjectName(name + u"Text"_s);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    label->setFont(mono);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(label);
    return box;
}
} // namespace

HostKeyVerificationView::HostKeyVerificationView(const HostKeyPrompt &prompt, std::function<void()> cancel,
                                                 std::function<void()> trust, QWidget *parent)
    : QDialog(parent), m_cancel(std::move(cancel)), m_trust(std::move(trust))
{
    setObjectName(u"hostKeySheet"_s);
    setFixedWidth(sheetWidth);
    const bool changed = prompt.previous.has_value();

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel;
    icon->setObjectName(u"titleIcon"_s);
    const QString symbol = changed ? u"exclamationmark.triangle.fill"_s : u"checkmark.shield"_s;
    icon->setProperty("symbol", symbol);
    QPixmap pixmap = Icons::symbol(symbol).pixmap(22, 22);
    if (changed) {
        // The whole title line of the warning is red, its symbol too.
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), NamedColors::red());
    }
    icon->setPixmap(pixmap);
    auto *title = new QLabel(changed ? u"服务器指纹已变化"_s : u"首次连接确认"_s);
    title->setObjectName(u"title"_s);
    TextStyle::makeTitle(title, TextStyle::TitleLevel::sheet);
    if (changed)
        TextColor::set(title, NamedColors::red());
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    stack->addLayout(titleRow);

    auto *explanation = new QLabel(
        changed ? u"这可能表示服务器重装、密钥更换或中间人攻击。未核对前请勿继续连接。"_s
                : u"请通过可信渠道与服务器管理员核对以下主机指纹。确认后 Quellmark 才会建立连接。"_s);
    explanation->setObjectName(u"explanation"_s);
    explanation->setWordWrap(true);
    TextStyle::setSecondary(explanation);
    stack->addWidget(explanation);

    auto *serverBox = new QGroupBox(u"服务器"_s);
    auto *rows = new QFormLayout(serverBox);
    auto *address = new PlainTextLabel(hostAndPort(prompt.server.host, prompt.server.port));
    address->setObjectName(u"address"_s);
    auto *algorithm = new PlainTextLabel(prompt.current.algorithm);
    algorithm->setObjectName(u"algorithm"_s);
    rows->addRow(u"地址"_s, address);
    rows->addRow(u"算法"_s, algorithm);
    stack->addWidget(serverBox);

    if (changed)
        stack->addWidget(fingerprintBox(u"原指纹"_s, prompt.previous->fingerprint, u"previousFingerprint"_s));
    stack->addWidget(fingerprintBox(changed ? u"新指纹"_s : u"主机指纹"_s, prompt.current.fingerprint,
                                    u"currentFingerprint"_s));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Return presses the focused button, as everywhere in the window.
    auto *cancelButton = new QPushButton(u"取消"_s);
    cancelButton->setObjectName(u"cancel"_s);
    cancelButton->setAutoDefault(true);
    cancelButton->setDefault(true);
    auto *trustButton = new QPushButton(changed ? u"已核对，更新并连接"_s : u"信任并连接"_s);
    trustButton->setObjectName(u"trust"_s);
    trustButton->setAutoDefault(true);
    buttons->addWidget(cancelButton);
    buttons->addWidget(trustButton);
    stack->addLayout(buttons);

    connect(cancelButton, &QPushButton::clicked, this, &HostKeyVerificationView::reject);
    connect(trustButton, &QPushButton::clicked, this, [this] {
        if (m_trust)
            m_trust();
    });
    cancelButton->setFocus();
}

void HostKeyVerificationView::reject()
{
    if (m_cancel)
        m_cancel();
    QDialog::reject();
}
