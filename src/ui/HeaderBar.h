#pragma once
// A strip on the window's own ground with a row of controls: the top of a
// pane, a tab's tool header, a sidebar's filter or bottom bar. The row is
// the bar's layout; a fixed height, where the bar has one, is the caller's.
//
//     auto *header = new HeaderBar({12, 0, 12, 0});
//     header->setFixedHeight(headerHeight);
//     header->row()->addWidget(title);

#include <QMargins>
#include <QWidget>
#include <optional>

class QHBoxLayout;

class HeaderBar : public QWidget {
    Q_OBJECT
public:
    enum class Ground {
        window, // the window's own colour
        shaded, // a little darker, for the bars of a sheet around a text
    };

    // spacing: between the controls; nothing keeps the style's.
    explicit HeaderBar(const QMargins &margins, std::optional<int> spacing = std::nullopt,
                       Ground ground = Ground::window, QWidget *parent = nullptr);

    QHBoxLayout *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
    bool m_shaded = false;
};
