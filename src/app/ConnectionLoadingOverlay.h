#pragma once
// Dims the whole window while a connection check runs and shows a card with
// a spinner, the check's phase, the server's name and "取消检查". It owns the
// input shield that holds the window's input for as long as it exists.

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;
class WindowInputShield;

class ConnectionLoadingOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers window (a top-level widget) and follows its size.
    ConnectionLoadingOverlay(QWidget *window, const QString &serverName, const QString &phase,
                             std::function<void()> cancel);
    ~ConnectionLoadingOverlay() override;

    void setPhase(const QString &phase);
    void setServerName(const QString &serverName);
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Ends the hold on the window's input before the overlay goes away.
    void releaseInput();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_phase = nullptr;
    QLabel *m_serverName = nullptr;
    QPushButton *m_cancelButton = nullptr;
    WindowInputShield *m_shield = nullptr;
};
