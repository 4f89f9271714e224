#pragma once
// Whether a prompt on a client's pty may get the target's saved password.
// It asks "ssh -G" about the target and, with the profile's jump host,
// about that hop too, with the options and in the environment the real
// ssh gets, and says which hop of the user's configuration could ask in
// the target's words (hop()). Until both answered, namesKnown() is false
// and nothing may be answered. Once they have, readingTargetPrompt() is
// true only at the target's own prompt while the pty reads a hidden line
// (echo off, canonical input on: ssh's password reader); at the target's
// prompt with the terminal still echoing, it looks again after
// readingCheckMs and emits recheck, since ssh may print its prompt before
// it has turned echo off.
//
// Usage:
//   auto *gate = new TargetPromptGate(request, [pty] { return pty->readsHiddenLine(); }, this);
//   connect(gate, &TargetPromptGate::resolved, this, &Run::judge);
//   connect(gate, &TargetPromptGate::recheck, this, &Run::judge);
//   ... in judge: if (gate->hop() == none && gate->readingTargetPrompt(line)) answer();

#include "PasswordPrompt.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class SSHConfigResolver;

class TargetPromptGate : public QObject
{
    Q_OBJECT
public:
    static constexpr int readingCheckMs = 50;

    struct Request {
        QString user;
        QString host;
        // The options and destination the target's ssh runs with; empty
        // when there is nothing to ask ssh with: the profile's own names
        // are then known at once (resolved still comes, queued).
        QStringList targetOptions;
        // Without options, whether a hop must still be assumed.
        bool hopUnknownWithoutOptions = false;
        // The profile's jump host and the options of the ssh that reaches
        // it (SSHArguments::jumpHostOptions); no options, no jump host.
        QString jumpUser;
        QString jumpHost;
        QStringList jumpOptions;
        // The real ssh's environment (NAME=value), none for the
        // application's own.
        std::optional<QStringList> environment;
    };

    // Which hop could ask in the target's words, the target's before the
    // jump host's.
    enum class Hop {
        none,
        targetUnresolved,   // "ssh -G" could not say what the target's ssh does
        targetConfigHop,    // the user's configuration adds a hop to the target
        jumpHostUnresolved, // "ssh -G" could not say what the jump host's ssh does
        jumpHostConfigHop,  // the user's configuration adds a hop to the jump host
    };

    TargetPromptGate(const Request &request, std::function<bool()> readsHiddenLine, QObject *parent);
    ~TargetPromptGate() override;

    bool namesKnown() const { return m_pending == 0; }
    Hop hop() const;
    const PasswordPrompt::TargetNames &targetNames() const { return m_targetNames; }
    // The jump host's prompt could not be told from the target's.
    bool jumpHostSharesTarget() const;

    bool readingTargetPrompt(QStringView line);

    // Ends "ssh -G" and the look again; nothing is emitted after it.
    void stop();

Q_SIGNALS:
    void resolved();
    void recheck();

private:
    void resolvedOne();

    std::function<bool()> m_readsHiddenLine;
    std::unique_ptr<SSHConfigResolver> m_resolver;
    std::unique_ptr<SSHConfigResolver> m_jumpResolver;
    int m_pending = 0;
    PasswordPrompt::TargetNames m_targetNames;
    bool m_targetResolved = true;
    std::optional<PasswordPrompt::TargetNames> m_jumpNames;
    bool m_jumpResolved = true;
    QTimer m_readingCheck;
};
