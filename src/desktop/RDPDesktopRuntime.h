#pragma once
// The application side of one RDP connection attempt of a TerminalSession.
// It starts the helper, speaks our side of the engine protocol, decides the
// certificate from the pins or the user, and publishes what the desktop
// view shows. It changes its session only while the session's generation
// is still the one it was made under, and only through fail(), markReady()
// and markTerminated(); none of its outcomes schedules a reconnect. One
// runtime serves one attempt: once stopped it does nothing ever again.
//
//   created -> (no password: port probed, then needsPassword) -> launched
//           -> (certificate asked)
//           -> approved ("T 1") -> connected (S) -> frames and input
//   every failure and the end of the helper's output -> stopped
//
// From the launch to S the helper has handshakeLimit (the time a question
// of the certificate waits for the user not counted): a server that takes
// the connection and never answers ends as one that cannot be reached.
//
// GUI thread only; the records are read on a thread of their own and input
// lines are written by one writer thread, in the order they were made.

#include "RDPInputWriter.h"
#include "SessionRuntime.h"
#include "TerminalSession.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class QSettings;
class QTimer;
class RDPRecordReader;

class RDPDesktopRuntime : public RemoteDesktopRuntime {
    Q_OBJECT
public:
    // helperPath: none means the helper beside the program; defaults: where
    // the pins live (none: the application's settings).
    RDPDesktopRuntime(TerminalSession &session, const std::optional<QString> &helperPath, QSettings *defaults,
                      QObject *parent = nullptr);
    static constexpr std::chrono::milliseconds handshakeLimit{30'000};
    // Stops the run (reporting nothing): no helper outlives its runtime.
    ~RDPDesktopRuntime() override;

    void start() override;
    void stop() override;
    bool needsPassword() const override { return m_needsPassword; }
    bool hasPendingCertificate() const override { return m_certificate.has_value(); }

    // The fingerprint waiting for the user (32 upper-case pairs joined by ":").
    const std::optional<QString> &certificate() const { return m_certificate; }
    // A different fingerprint was pinned before for this host and port.
    bool certificateChanged() const { return m_certificateChanged; }
    // The latest whole-desktop frame; null before the first one.
    const QImage &image() const { return m_image; }
    bool isStopped() const { return m_stopped; }
    // The helper's input is open: lines would be written now.
    bool acceptsInput() const { return m_writer && !m_stopped; }
    TerminalSession *session() const { return m_session; }
    const QString &helperPath() const { return m_helperPath; }
    const QString &pinKey() const { return m_pinKey; }

    // Only while a password is needed and the run goes on; the text is not kept.
    void submitPassword(const QString &password);
    void answerCertificate(bool accept);
    // Each writes one line, only while the session is connected.
    void sendKey(int scanCode, bool down);
    void sendUnicode(char16_t unit, bool down);
    void sendMouse(int flags, int x, int y);

    // Whether a view shows the frames (at first: yes). While none does,
    // frames are neither made into images nor published, and a connected
    // helper is told so (the server then draws nothing for it); shown again,
    // the newest frame that came meanwhile is published at once.
    void setFramesShown(bool shown);
    bool framesShown() const { return m_framesShown; }

    // Another limit for the handshake (a running deadline starts over); for tests.
    void setHandshakeLimit(std::chrono::milliseconds limit);

    // For measurements: sees every line but the connect line once written.
    void setWriteObserver(RDPInputWriter::Observer observer);
    // F records read from the helper, shown or dropped; the other records.
    qint64 framesRead() const;
    qint64 recordsRead() const;

Q_SIGNALS:
    void imageChanged();

private:
    QSettings &defaults();
    bool isCurrent() const;
    bool isConnected() const;
    void failSession(const QString &message);
    void setNeedsPassword(bool needs);
    void setCertificate(const std::optional<QString> &certificate, bool changed);
    void launch(const QString &password);
    void send(QByteArray line);
    // A C, E or S record, handed over by the reader.
    void handleRecord(char type, const QByteArray &payload);
    void frameReady(quint64 epoch);
    void publish(std::optional<QImage> frame);
    void eof();
    void broken();

    QPointer<TerminalSession> m_session;
    std::int64_t m_generation;
    QString m_helperPath;
    QSettings *m_defaults;
    std::unique_ptr<QSettings> m_ownDefaults;
    QString m_pinKey;
    QImage m_image;
    std::optional<QString> m_certificate;
    bool m_certificateChanged = false;
    bool m_needsPassword = false;
    bool m_launched = false;
    bool m_framesShown = true;
    FileDescriptor m_pidfd;
    std::unique_ptr<RDPInputWriter> m_writer;
    std::shared_ptr<RDPRecordReader> m_reader;
    RDPInputWriter::Observer m_writeObserver;
    bool m_stopped = false;
    bool m_approved = false;
    QTimer *m_handshakeDeadline;
};
