#pragma once
// One row of the server sidebar: the rack symbol (green while a tab of the
// server is connected) or a spinner while one connects, the environment
// badge and name, the subtitle or the loading message, and a star for a
// favourite. The row only draws; the sidebar gives it its actions through
// the signals.
//
// The rows take no focus: the sidebar's list holds it and moves the
// selection; a selected row of the focused list draws the focus ring and
// tells accessibility tools that it is the focused list item.
//
// A sidebar may hold a thousand rows, so a row paints its parts itself
// (from cached pixmaps) instead of being a handful of child widgets; only
// the spinner is a widget, made when a row first waits on a connection.

#include "ServerProfile.h"

#include <QString>
#include <QWidget>
#include <optional>

class BusySpinner;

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
    // Whether the list that holds the row has the keyboard focus.
    void setListFocused(bool focused);
    bool isListFocused() const { return m_listFocused; }

    // The second line as shown: the loading message, else the subtitle.
    QString detailText() const;
    bool showsSpinner() const;
    bool showsFavorite() const { return m_server.isFavorite; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void pressed();
    void doubleClicked();
    void contextMenuRequested(const QPoint &globalPosition);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    QFont nameFont() const;
    QFont captionFont() const;

    ServerProfile m_server;
    bool m_active;
    std::optional<QString> m_loadingMessage;
    bool m_selected = false;
    bool m_listFocused = false;
    BusySpinner *m_spinner = nullptr;
};
