#pragma once
// A one-line literal label that shortens its text to its width with "…"
// (in the middle for paths, at the end for names) and shows the whole text
// as its tooltip and its name for the screen reader. Line breaks (LF, CR,
// VT, FF, U+0085, U+2028, U+2029) show as spaces. It never asks for more room
// than a few characters, so a long path cannot widen its row. Alignment is
// the label's own (setAlignment).
//
//     auto *path = new ElidingLabel(remotePath, Qt::ElideMiddle);
//     path->setColor(NamedColors::red());

#include "PlainTextLabel.h"

class ElidingLabel : public PlainTextLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString &text = {}, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }
    // The text's colour; an invalid colour gives the palette's own back.
    void setColor(const QColor &color);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void updateShownText();

    QString m_fullText;
    Qt::TextElideMode m_mode;
};
