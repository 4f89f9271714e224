#include "WelcomeView.h"

#include "Icons.h"
#include "TextStyle.h"
#include "TintedIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

WelcomeView::WelcomeView(const std::optional<ServerProfile> &server, std::function<void()> action, QWidget *parent)
    : QWidget(parent), m_server(server), m_action(std::move(action))
{
    setObjectName(u"welcome"_s);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignCenter);

    auto *symbol = new QLabel;
    symbol->setAlignment(Qt::AlignCenter);
    // The symbol is green with its prompt cut in white; tinting would fill both.
    symbol->setPixmap(Icons::symbol(u"terminal.fill"_s).pixmap(QSize(54, 54), devicePixelRatioF()));
    column->addWidget(symbol);

    m_title = new QLabel;
    m_title->setObjectName(u"welcomeTitle"_s);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setAlignment(Qt::AlignCenter);
    TextStyle::makeTitle(m_title, TextStyle::TitleLevel::window);
    column->addWidget(m_title);

    m_detail = new QLabel;
    m_detail->setObjectName(u"welcomeDetail"_s);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignCenter);
    TextStyle::setSecondary(m_detail);
    column->addWidget(m_detail);

    m_button = new QPushButton;
    m_button->setObjectName(u"welcomeAction"_s);
    m_button->setDefault(true);
    m_button->setMinimumHeight(34);
    column->addWidget(m_button, 0, Qt::AlignCenter);
    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
    refresh();
}

void WelcomeView::setServer(const std::optional<ServerProfile> &server)
{
    if (m_server == server)
        return;
    m_server = server;
    refresh();
}

QString WelcomeView::title() const { return m_title->text(); }
QString WelcomeView::detail() const { return m_detail->text(); }

void WelcomeView::refresh()
{
    m_title->setText(m_server ? m_server->name : u"轻量、稳定的 SSH 工作台"_s);
    m_detail->setText(m_server ? m_server->subtitle() : u"添加服务器后即可开始。连接配置保存在本机。"_s);
    m_button->setText(m_server ? u"连接"_s : u"添加服务器"_s);
    m_button->setIcon(TintedIcon::pixmap(m_server ? u"bolt.fill"_s : u"plus"_s,
                                         palette().color(QPalette::ButtonText), 16, devicePixelRatioF()));
}
