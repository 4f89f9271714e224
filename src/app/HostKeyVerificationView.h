#pragma once
// The sheet that puts an unknown or changed host key before the user. It
// decides nothing: "取消" (and Escape) run cancel, the trust button runs
// trust. Return and Enter press the focused button; with neither focused
// they refuse like "取消": trusting a key is never the default.

#include "HostKeyPrompt.h"

#include <QDialog>
#include <functional>

class HostKeyVerificationView : public QDialog {
    Q_OBJECT
public:
    HostKeyVerificationView(const HostKeyPrompt &prompt, std::function<void()> cancel,
                            std::function<void()> trust, QWidget *parent = nullptr);

    // Escape and closing the window refuse the key like "取消".
    void reject() override;

private:
    std::function<void()> m_cancel;
    std::function<void()> m_trust;
};
