#pragma once
// The coloured 8-point circle of a tab's connection state, used by the tab
// strip and the terminal pane's header. The ui folder sits below the
// sessions, so the dot takes its own four kinds; callers map their state.

#include <QColor>
#include <QString>
#include <QWidget>

class StatusDot : public QWidget {
    Q_OBJECT
public:
    enum class Kind { connecting, connected, disconnected, failed };

    explicit StatusDot(Kind kind = Kind::disconnected, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind kind);

    // Orange, green, the secondary grey, red.
    static QColor color(Kind kind);
    // "连接中", "已连接", "已断开", "连接失败".
    static QString label(Kind kind);

    static constexpr int diameter = 8;

    QSize sizeHint() const override { return {diameter, diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
};
