#pragma once
// The workspace while no tab is open: the selected server with "连接", or
// the tagline with "添加服务器" when none is selected. The button runs the
// action the window gives.

#include "ServerProfile.h"

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

class WelcomeView : public QWidget {
    Q_OBJECT
public:
    WelcomeView(const std::optional<ServerProfile> &server, std::function<void()> action, QWidget *parent = nullptr);

    void setServer(const std::optional<ServerProfile> &server);
    const std::optional<ServerProfile> &server() const { return m_server; }

    QString title() const;
    QString detail() const;
    QPushButton *button() const { return m_button; }

private:
    void refresh();

    std::optional<ServerProfile> m_server;
    std::function<void()> m_action;
    QLabel *m_title;
    QLabel *m_detail;
    QPushButton *m_button;
};
