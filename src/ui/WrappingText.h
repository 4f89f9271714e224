#pragma once
// Outside text that may hold no place to break (a path, a key file) shown
// whole on as many lines as its width needs: between words where it can,
// anywhere where it must. Literal, selectable with the mouse and copied as
// the exact text; as tall as its lines. A word-wrapping QLabel breaks only
// between words, so such a text would overflow its column and be cut off.
//
//     auto *path = new WrappingText(profile.identityFile);
//     path->setFont(TextStyle::captionFont(path->font()));

#include <QTextEdit>

class WrappingText : public QTextEdit {
    Q_OBJECT
public:
    explicit WrappingText(const QString &text = {}, QWidget *parent = nullptr);

    void setText(const QString &text);
    QString text() const { return toPlainText(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void fitHeight();
};
