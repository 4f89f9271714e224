#pragma once
// One row of the server sidebar: the rack symbol (green while a tab of the
// server is connected) or a spinner while one connects, the environment
// badge and name, the subtitle or the loading message, and a star for a
// favourite. The row only draws; the sidebar gives it its actions through
// the signals.

#include "ServerProfile.h"

#include <QString>
#include <QWidget>
#include <optional>

class BusySpinner;
class EnvironmentBadge;
class QLabel;

class ServerRow : public QWidget {
    Q_OBJECT
public:
    ServerRow(const ServerProfile &server, bool active, const std::optional<QString> &loadingMessage,
              QWidget *parent = nullptr);

    const ServerProfile &server() const { return m_server; }
    bool isActive() const { return m_active; }
    const std::optional<QString> &loadingMessage() const { return m_loadingMessage; }
    bool isSelected() const { return m_selected; }

    void setActive(bool active);
    void setLoadingMessage(const std::optional<QString> &message);
    void setSelected(bool selected);

    // The second line as shown: the loading message, else the subtitle.
    QString detailText() const;
    bool showsSpinner() const;
    bool showsFavorite() const;

Q_SIGNALS:
    void pressed();
    void doubleClicked();
    void contextMenuRequested(const QPoint &globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    ServerProfile m_server;
    bool m_active;
    std::optional<QString> m_loadingMessage;
    bool m_selected = false;

    QLabel *m_icon;
    BusySpinner *m_spinner;
    EnvironmentBadge *m_badge;
    QLabel *m_name;
    QLabel *m_detail;
    QLabel *m_star;
};
