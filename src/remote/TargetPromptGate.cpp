#include "TargetPromptGate.h"

#include "SSHConfigResolver.h"

TargetPromptGate::TargetPromptGate(const Request &request, std::function<bool()> readsHiddenLine, QObject *parent)
    : QObject(parent), m_readsHiddenLine(std::move(readsHiddenLine)),
      m_targetNames(PasswordPrompt::namesFromConfig(request.user, request.host, {}))
{
    m_readingCheck.setSingleShot(true);
    m_readingCheck.setInterval(readingCheckMs);
    connect(&m_readingCheck, &QTimer::timeout, this, &TargetPromptGate::recheck);
    if (request.targetOptions.isEmpty()) {
        m_targetResolved = !request.hopUnknownWithoutOptions;
        // Queued, as an answer of ssh's would be.
        QTimer::singleShot(0, this, &TargetPromptGate::resolved);
        return;
    }
    const bool throughJumpHost = !request.jumpOptions.isEmpty();
    m_pending = throughJumpHost ? 2 : 1;
    m_resolver = std::make_unique<SSHConfigResolver>(request.targetOptions, nullptr, request.environment);
    connect(m_resolver.get(), &SSHConfigResolver::resolved, this,
            [this, user = request.user, host = request.host, throughJumpHost](const std::optional<QString> &config) {
                m_resolver.release()->deleteLater();
                m_targetNames = PasswordPrompt::namesFromConfig(user, host, config.value_or(QString()));
                m_targetResolved = config.has_value();
                // The profile's own hop comes first on the command line,
                // and ssh takes no other hop from its configuration after it.
                if (throughJumpHost)
                    m_targetNames.configHop.clear();
                resolvedOne();
            });
    if (!throughJumpHost)
        return;
    m_jumpResolver = std::make_unique<SSHConfigResolver>(request.jumpOptions, nullptr, request.environment);
    connect(m_jumpResolver.get(), &SSHConfigResolver::resolved, this,
            [this, user = request.jumpUser, host = request.jumpHost](const std::optional<QString> &config) {
                m_jumpResolver.release()->deleteLater();
                // Even a batch-mode jump host's ssh starts the hop its
                // configuration adds without batch mode, and that one may ask.
                m_jumpNames = PasswordPrompt::namesFromConfig(user, host, config.value_or(QString()));
                m_jumpResolved = config.has_value();
                resolvedOne();
            });
}

TargetPromptGate::~TargetPromptGate() = default;

TargetPromptGate::Hop TargetPromptGate::hop() const
{
    if (!m_targetResolved)
        return Hop::targetUnresolved;
    if (!m_targetNames.configHop.isEmpty())
        return Hop::targetConfigHop;
    if (!m_jumpResolved)
        return Hop::jumpHostUnresolved;
    if (m_jumpNames && !m_jumpNames->configHop.isEmpty())
        return Hop::jumpHostConfigHop;
    return Hop::none;
}

bool TargetPromptGate::jumpHostSharesTarget() const
{
    return m_jumpNames && PasswordPrompt::sharesUserAndHost(m_targetNames, *m_jumpNames);
}

bool TargetPromptGate::readingTargetPrompt(QStringView line)
{
    m_readingCheck.stop();
    if (!namesKnown() || !PasswordPrompt::isTargetPrompt(line, m_targetNames))
        return false;
    // A banner that merely reads like the prompt, or a program after the
    // login, finds the terminal otherwise.
    if (!m_readsHiddenLine()) {
        m_readingCheck.start();
        return false;
    }
    return true;
}

void TargetPromptGate::stop()
{
    m_readingCheck.stop();
    m_resolver.reset();
    m_jumpResolver.reset();
}

void TargetPromptGate::resolvedOne()
{
    if (--m_pending == 0)
        Q_EMIT resolved();
}
