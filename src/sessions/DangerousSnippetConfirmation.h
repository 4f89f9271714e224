#pragma once
// The question "执行危险命令？" before a destructive-looking snippet is
// sent, for every view that sends snippets: the command as plain text,
// "确认发送" (destructive) and "取消" (the default, also Escape). The box is
// window-modal to the widget it is asked over, so it can be answered over
// an open panel. One question at a time: asking again replaces it.
//
//     connect(&m_confirmation, &DangerousSnippetConfirmation::confirmed, this,
//             [this](const CommandSnippet &s) { m_session->send(s.command); });
//     if (snippet.isPotentiallyDangerous())
//         m_confirmation.ask(this, snippet);

#include "CommandSnippet.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <optional>

class QWidget;

class DangerousSnippetConfirmation : public QObject {
    Q_OBJECT
public:
    explicit DangerousSnippetConfirmation(QObject *parent = nullptr);
    ~DangerousSnippetConfirmation() override;

    void ask(QWidget *over, const CommandSnippet &snippet);
    // Closes the question unanswered (its view goes away).
    void dismiss();

    // The snippet and the box while a question is open.
    const std::optional<CommandSnippet> &pending() const { return m_pending; }
    QMessageBox *box() const { return m_box; }

Q_SIGNALS:
    // After the box has closed.
    void confirmed(const CommandSnippet &snippet);

private:
    std::optional<CommandSnippet> m_pending;
    QPointer<QMessageBox> m_box;
};
