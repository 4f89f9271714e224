#pragma once
// A one-line literal label that shortens its text to its width with "…"
// (in the middle for paths, at the end for names) and shows the whole text
// as its tooltip. It never asks for more room than a few characters, so a
// long path cannot widen its row.
//
//     auto *path = new ElidingLabel(remotePath, Qt::ElideMiddle);

#include "PlainTextLabel.h"

class ElidingLabel : public PlainTextLabel {
    Q_OBJECT
public:
    explicit ElidingLabel(const QString &text = {}, Qt::TextElideMode mode = Qt::ElideMiddle, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    QString fullText() const { return m_fullText; }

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
