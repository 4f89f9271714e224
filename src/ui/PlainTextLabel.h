#pragma once
// A label for text from outside: always Qt::PlainText, never a link, so a
// name like "<img src=/etc/x.png>" or "<a href=…>" shows as those characters.
// QLabel guesses rich text from the content; this one never does.
//
//     auto *host = new PlainTextLabel(profile.host);
//     host->setText(other.host);        // still literal

#include <QLabel>

class PlainTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit PlainTextLabel(const QString &text = {}, QWidget *parent = nullptr);
    explicit PlainTextLabel(QWidget *parent) : PlainTextLabel(QString(), parent) {}

    // Makes any label literal (for labels made elsewhere, such as a dialog's).
    static void makePlain(QLabel *label);
};
