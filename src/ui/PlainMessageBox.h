#pragma once
// A message box whose texts all show literally. QMessageBox keeps its
// informative text rich (and its links live) even after
// setTextFormat(Qt::PlainText), so a command or a server name with markup in
// it would be interpreted; this box sets both texts as plain text.
//
//     auto *box = new PlainMessageBox(parent, u"连接诊断"_s, issue.message);
//     box->setIcon(QMessageBox::Warning);
//     box->addButton(u"关闭"_s, QMessageBox::RejectRole);
//     box->open();

#include <QMessageBox>

class QPushButton;

class PlainMessageBox : public QMessageBox {
    Q_OBJECT
public:
    // title: the window title and the box's first line; detail: the text under it.
    PlainMessageBox(QWidget *parent, const QString &title, const QString &detail = {});

    void setTitle(const QString &title);
    void setDetail(const QString &detail);
    QString detail() const { return m_detail; }

    // A warning that asks before something that cannot be undone: the
    // confirming button is never the default, Return and Escape press the
    // keeping one ("取消").
    struct Buttons {
        QPushButton *confirm = nullptr;
        QPushButton *keep = nullptr;
    };
    Buttons addDestructiveChoice(const QString &confirmText, const QString &keepText = QStringLiteral("取消"));

    // A line of text longer than this wraps; a shorter one keeps its width.
    static constexpr int widestLine = 440;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fitTextWidth();

    QString m_detail;
};
