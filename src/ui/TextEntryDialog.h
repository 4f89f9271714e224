#pragma once
// The one-field dialog ("新建分组", "重命名分组", "当前标签别名"): a bold
// title, an optional line of explanation, one text field, "取消" and the
// accept button. Return confirms and Escape cancels, whichever control has
// the keyboard; unless blank text is allowed, the accept button and Return
// do nothing while the field holds only white space, nor while the caller's
// own rule (accepts) refuses the text: one predicate enables the button and
// lets Return through. submitted() comes before the dialog closes, so state
// cleared on close is still there.
//
//     auto *dialog = new TextEntryDialog({.title = u"新建分组"_s, .placeholder = u"分组名称"_s,
//                                         .acceptText = u"创建"_s}, QString(), parent);
//     connect(dialog, &TextEntryDialog::submitted, this, [this](const QString &name) { store->addGroup(name); });
//     dialog->open();

#include <QDialog>
#include <QString>
#include <functional>

class QLineEdit;
class QShowEvent;
class QPushButton;

class TextEntryDialog : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString message;
        QString placeholder;
        QString acceptText;
        bool allowsBlank = false; // blank text means "back to the default" (a tab alias)
        std::function<bool(const QString &text)> accepts = {}; // none: every text the blank rule lets through
    };

    TextEntryDialog(const Texts &texts, const QString &text, QWidget *parent = nullptr);

    QString text() const;
    QLineEdit *field() const { return m_field; }
    QPushButton *acceptButton() const { return m_accept; }
    QPushButton *cancelButton() const { return m_cancel; }

    // The accept button's action: submitted() and close, when the text may be submitted.
    void submit();

Q_SIGNALS:
    void textChanged(const QString &text);
    void submitted(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool canSubmit() const;
    void updateAccept();

    bool m_allowsBlank;
    std::function<bool(const QString &)> m_accepts;
    QLineEdit *m_field;
    QPushButton *m_accept;
    QPushButton *m_cancel;
    QWidget *m_buttons;
};
