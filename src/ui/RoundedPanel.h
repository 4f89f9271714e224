#pragma once
// A plain container that paints its own rounded background in one of the
// palette's colours (a card over a dimmed window, the ground of a text
// area), optionally with a thin border.
//
//     auto *card = new RoundedPanel(16, QPalette::Window, this);
//     card->setFillOpacity(0.94);

#include <QPalette>
#include <QWidget>

class RoundedPanel : public QWidget {
    Q_OBJECT
public:
    RoundedPanel(qreal radius, QPalette::ColorRole fill, QWidget *parent = nullptr);

    void setFillOpacity(qreal opacity) { m_opacity = opacity; update(); }
    void setBordered(bool bordered) { m_bordered = bordered; update(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    QPalette::ColorRole m_fill;
    qreal m_opacity = 1;
    bool m_bordered = false;
};
