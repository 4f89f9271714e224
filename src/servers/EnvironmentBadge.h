#pragma once
// The small coloured tag of a server's deployment environment, shown next
// to its name in sidebar rows and tab buttons. An unspecified environment
// draws nothing and takes no space (the badge hides itself).

#include "ServerProfile.h"

#include <QColor>
#include <QWidget>
#include <optional>

class EnvironmentBadge : public QWidget {
    Q_OBJECT
public:
    explicit EnvironmentBadge(ServerEnvironment environment, QWidget *parent = nullptr);

    ServerEnvironment environment() const { return m_environment; }
    // For views that reuse a badge; equal value does nothing.
    void setEnvironment(ServerEnvironment environment);

    // The badge colour; nothing for unspecified.
    static std::optional<QColor> color(ServerEnvironment environment);
    static constexpr double backgroundOpacity = 0.13;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    ServerEnvironment m_environment;
};
