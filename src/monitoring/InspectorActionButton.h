#pragma once
// One of the inspector's large action buttons: an icon tile, a title on as
// many lines as its width needs, a one-line subtitle and a chevron on a
// rounded surface. The primary style
// is filled with the accent colour and writes in white; the secondary one
// is a light tinted surface with a thin outline. A disabled button is drawn
// at 0.45 opacity and takes no clicks (QAbstractButton's own rule).

#include <QAbstractButton>
#include <QString>

enum class InspectorActionButtonStyle { primary, secondary };

class InspectorActionButton : public QAbstractButton {
    Q_OBJECT
public:
    InspectorActionButton(const QString &title, const QString &subtitle, const QString &systemImage,
                          InspectorActionButtonStyle style, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString systemImage() const { return m_systemImage; }
    InspectorActionButtonStyle style() const { return m_style; }

    // The fill of the icon tile and of the whole button.
    QBrush iconBackground() const;
    QBrush background(const QRectF &rect) const;
    // 1 when enabled, 0.45 when not.
    double drawnOpacity() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    // The title's height at a text width: every line it wraps to.
    int titleHeight(int width) const;

    static constexpr int cornerRadius = 14;
    static constexpr int minimumHeight = 56;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    static int textWidth(int buttonWidth);

    QString m_title;
    QString m_subtitle;
    QString m_systemImage;
    InspectorActionButtonStyle m_style;
};
