#include "ServerMonitor.h"

#include "BackgroundClient.h"
#include "MonitorScripts.h"
#include "SSHArguments.h"
#include "SecretWipe.h"
#include "ServerMetricsParser.h"
#include "TerminalConnectionIssue.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The block ends with the END line and its line feed.
const QString blockEnd = QString::fromUtf16(MonitorScripts::endMarker) + u'\n';

// Below this many code units the tail is not counted: a read or two, and
// far below any bound.
constexpr qsizetype countFrom = 65'536;
// A boundary is kept at most this far apart, so a cut scans no more.
constexpr qsizetype markSpacing = 4096;

} // namespace

ServerMonitor::ServerMonitor(QObject *parent)
    : QObject(parent), m_clientProgram(QString::fromLatin1(BackgroundClient::sshProgram))
{
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &ServerMonitor::launch);
    m_sampleTimer.setSingleShot(true);
    connect(&m_sampleTimer, &QTimer::timeout, this, &ServerMonitor::takeHeldBlock);
}

// The client is our child: it goes with us and kills its ssh.
ServerMonitor::~ServerMonitor() = default;

bool ServerMonitor::didSendPassword() const { return m_client && m_client->passwordSent(); }

bool ServerMonitor::isRunning() const { return m_client && m_client->isRunning(); }

void ServerMonitor::start(const ServerProfile &server, const std::optional<QString> &password)
{
    stop(true);
    m_server = server;
    m_password = password;
    m_restarts = 0;
    setLoading(true);
    setErrorMessage(std::nullopt);
    launch();
}

void ServerMonitor::launch()
{
    const QUuid generation = m_generation = QUuid::createUuid();
    // The ended run's client, when this is a restart.
    if (BackgroundClient *ended = m_client) {
        m_client = nullptr;
        ended->disconnect(this);
        ended->deleteLater();
    }
    m_rawOutput.clear();
    forgetClusters();
    dropHeldBlock();
    m_sampleClock.invalidate();
    m_decoder.resetState();
    m_cleaner.reset();

    const ServerProfile server = m_server;
    const auto options = SSHArguments::make(server, true);
    if (!options) {
        setLoading(false);
        setErrorMessage(options.error());
        return;
    }

    auto *client = new BackgroundClient(this);
    client->setSeparateStandardOutput(true);
    client->setPasswordAnswer(server, m_password);
    connect(client, &BackgroundClient::standardOutputReceived, this,
            [this, generation](const QByteArray &bytes) { handleStandardOutput(generation, bytes); });
    m_sshOutput.clear();
    connect(client, &BackgroundClient::textReceived, this, [this](const QString &text) {
        static constexpr qsizetype keptCharacters = 8192;
        m_sshOutput = (m_sshOutput + text).right(keptCharacters);
    });
    connect(client, &BackgroundClient::finished, this, [this, generation, server, client](int status) {
        handleFinished(generation, server, status, client->unansweredPrompt());
    });
    const auto started = client->start(m_clientProgram, *options + QStringList{MonitorScripts::remoteCommand(server)});
    if (!started) {
        delete client;
        setLoading(false);
        setErrorMessage(started.error());
        return;
    }
    m_client = client;
    m_runClock.start();
}

void ServerMonitor::stop(bool clearMetrics)
{
    m_generation = QUuid::createUuid();
    m_restartTimer.stop();
    dropHeldBlock();
    SecretWipe::wipe(m_password);
    if (BackgroundClient *client = m_client) {
        m_client = nullptr;
        client->disconnect(this);
        if (client->isRunning()) {
            // SIGTERM first, so ssh closes its connection; the client goes once it has.
            connect(client, &BackgroundClient::finished, client, &QObject::deleteLater);
            client->terminate();
        } else {
            client->deleteLater();
        }
    }
    setLoading(false);
    if (clearMetrics) {
        setMetrics(ServerMetrics());
        setErrorMessage(std::nullopt);
        setLastUpdated(std::nullopt);
        m_rawOutput.clear();
        forgetClusters();
        m_history = ServerMetricsHistory();
        Q_EMIT historyChanged();
    }
}

bool ServerMonitor::isRestartScheduled() const { return m_restartTimer.isActive(); }

std::chrono::milliseconds ServerMonitor::restartDelay(int restarts)
{
    std::chrono::milliseconds delay = firstRestartDelay;
    for (int i = 0; i < restarts && delay < longestRestartDelay; ++i)
        delay *= 2;
    return std::min(delay, longestRestartDelay);
}

void ServerMonitor::handleStandardOutput(const QUuid &generation, const QByteArray &bytes)
{
    if (generation != m_generation || bytes.isEmpty())
        return;
    const QString text = m_decoder.decode(bytes);
    const QString clean = m_cleaner.feed(text);
    if (!clean.isEmpty())
        receiveOutput(clean);
}

void ServerMonitor::receiveOutput(const QString &chunk)
{
    // Only the new text (and the marker's length before it) can complete a block.
    qsizetype searchFrom = std::max<qsizetype>(0, m_rawOutput.size() - blockEnd.size() + 1);
    // With nothing left from the last read, the buffer shares the chunk
    // rather than copy it.
    if (m_rawOutput.isEmpty())
        m_rawOutput = chunk;
    else
        m_rawOutput.append(chunk);
    QList<qsizetype> ends;
    for (qsizetype at; (at = m_rawOutput.indexOf(blockEnd, searchFrom)) >= 0;) {
        searchFrom = at + blockEnd.size();
        ends.append(searchFrom);
    }
    if (!ends.isEmpty()) {
        // Blocks that come in one read come at one time: only the newest is
        // a sample (a flood costs one parse per read), and the processor line
        // that the first block of a run carries still counts.
        const QStringView meta(MonitorScripts::metaMarker);
        std::optional<ServerMetrics> processor;
        qsizetype start = 0;
        for (qsizetype i = 0; i + 1 < ends.size(); ++i) {
            const QStringView block = QStringView(m_rawOutput).sliced(start, ends[i] - start);
            if (block.contains(meta)) {
                if (auto parsed = ServerMetricsParser::parseLatest(block))
                    processor = std::move(*parsed);
            }
            start = ends[i];
        }
        // The buffer goes along with the newest block: a held block is kept
        // in it, as a copy of a large one would fill fresh pages on the GUI
        // thread, milliseconds a megabyte. Only what follows is copied.
        QString rest = m_rawOutput.sliced(ends.last());
        offerBlock(std::exchange(m_rawOutput, std::move(rest)), start, ends.last(), processor);
        forgetClusters();
    }
    limitOutput();
}

void ServerMonitor::offerBlock(QString &&buffer, qsizetype blockStart, qsizetype blockEnd,
                               const std::optional<ServerMetrics> &earlierInRead)
{
    // The held block is older than every block of this read.
    if (const QStringView held = QStringView(m_heldBlock).sliced(m_heldBlockStart, m_heldBlockEnd - m_heldBlockStart);
        held.contains(QStringView(MonitorScripts::metaMarker))) {
        if (auto parsed = ServerMetricsParser::parseLatest(held))
            m_heldProcessor = std::move(*parsed);
    }
    if (earlierInRead)
        m_heldProcessor = earlierInRead;
    const auto interval = qint64(m_sampleInterval.count());
    if (!m_sampleClock.isValid() || m_sampleClock.elapsed() >= interval) {
        const std::optional<ServerMetrics> processor = std::move(m_heldProcessor);
        dropHeldBlock();
        m_sampleClock.start();
        takeBlock(QStringView(buffer).sliced(blockStart, blockEnd - blockStart), processor);
        return;
    }
    m_heldBlock = std::move(buffer);
    m_heldBlockStart = blockStart;
    m_heldBlockEnd = blockEnd;
    if (!m_sampleTimer.isActive())
        m_sampleTimer.start(std::max<qint64>(0, interval - m_sampleClock.elapsed()));
}

void ServerMonitor::takeHeldBlock()
{
    if (m_heldBlock.isEmpty())
        return;
    const QString buffer = std::move(m_heldBlock);
    const qsizetype start = m_heldBlockStart;
    const qsizetype end = m_heldBlockEnd;
    const std::optional<ServerMetrics> processor = std::move(m_heldProcessor);
    dropHeldBlock();
    m_sampleClock.start();
    takeBlock(QStringView(buffer).sliced(start, end - start), processor);
}

void ServerMonitor::dropHeldBlock()
{
    m_sampleTimer.stop();
    m_heldBlock.clear();
    m_heldBlockStart = 0;
    m_heldBlockEnd = 0;
    m_heldProcessor.reset();
}

void ServerMonitor::takeBlock(QStringView block, const std::optional<ServerMetrics> &earlierInRead)
{
    auto parsed = ServerMetricsParser::parseLatest(block);
    if (!parsed) {
        // A refused sample says so; the figures before it stay.
        if (const QString text = ServerMetricsParser::failureText(parsed.error()); !text.isEmpty())
            setErrorMessage(text);
        return;
    }
    // Only the first block of a run carries the processor model and count.
    const ServerMetrics &known = earlierInRead ? *earlierInRead : m_metrics;
    if (parsed->cpuModel == QStringView(ServerMetrics::unknownModel))
        parsed->cpuModel = known.cpuModel;
    if (parsed->cpuCores == 0)
        parsed->cpuCores = known.cpuCores;
    // In UTC: a local time is looked up in the time-zone data on every
    // comparison, and a flood compares each sample with the whole history.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    setMetrics(*parsed);
    m_history.append(*parsed, now);
    Q_EMIT historyChanged();
    setLoading(false);
    setErrorMessage(std::nullopt);
    setLastUpdated(now);
}

// Without a complete block the tail may not grow without bound: past
// outputLimit grapheme clusters it keeps its last outputKept. Each read is
// counted once, from where the last cluster before it starts, so a cut
// costs only the few thousand code units from the mark before it.
void ServerMonitor::limitOutput()
{
    if (m_rawOutput.size() <= countFrom) {
        forgetClusters();
        return;
    }
    countClusters();
    const qsizetype clusters = m_clustersBefore + (m_lastClusterStart < m_rawOutput.size() ? 1 : 0);
    if (clusters > outputLimit) {
        const qsizetype dropped = clusters - outputKept;
        // The last mark at or before the cut, then cluster by cluster.
        const auto mark = std::upper_bound(m_clusterMarks.cbegin(), m_clusterMarks.cend(), dropped,
                                           [](qsizetype count, const ClusterMark &m) {
                                               return count < m.clustersBefore;
                                           });
        qsizetype cut = 0;
        qsizetype before = 0;
        if (mark != m_clusterMarks.cbegin()) {
            cut = std::prev(mark)->position;
            before = std::prev(mark)->clustersBefore;
        }
        if (before < dropped) {
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_rawOutput.constData() + cut,
                                       m_lastClusterStart - cut);
            const qsizetype from = cut;
            while (before < dropped) {
                const qsizetype at = finder.toNextBoundary();
                cut = at < 0 ? m_lastClusterStart : from + at;
                ++before;
            }
        }
        m_rawOutput.remove(0, cut);
        m_clusterMarks.erase(m_clusterMarks.begin(), mark);
        for (ClusterMark &m : m_clusterMarks) {
            m.position -= cut;
            m.clustersBefore -= dropped;
        }
        m_lastClusterStart -= cut;
        m_countedTo -= cut;
        m_clustersBefore -= dropped;
    }
    limitCodeUnits();
}

void ServerMonitor::countClusters()
{
    qsizetype from = m_counting ? m_lastClusterStart : 0;
    // A last cluster this long is one that goes on (a letter with endless
    // marks): it is read on from just before the new text, not from its
    // start again. (An emoji sequence that long may then count as one
    // character more.)
    if (m_counting && m_countedTo - from > markSpacing) {
        from = m_countedTo - 16;
        if (m_rawOutput.at(from).isLowSurrogate())
            --from;
    }
    m_counting = true;
    m_countedTo = m_rawOutput.size();
    // A read may end inside a pair of code units: the boundary before half
    // a character is not yet known, so that half is left for the next.
    qsizetype length = m_rawOutput.size() - from;
    if (m_rawOutput.back().isHighSurrogate())
        --length;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_rawOutput.constData() + from, length);
    qsizetype lastMark = m_clusterMarks.empty() ? 0 : m_clusterMarks.back().position;
    for (qsizetype at; (at = finder.toNextBoundary()) > 0 && at < length;) {
        ++m_clustersBefore;
        m_lastClusterStart = from + at;
        if (m_lastClusterStart - lastMark >= markSpacing) {
            m_clusterMarks.push_back({m_lastClusterStart, m_clustersBefore});
            lastMark = m_lastClusterStart;
        }
    }
}

void ServerMonitor::forgetClusters()
{
    m_counting = false;
    m_clustersBefore = 0;
    m_lastClusterStart = 0;
    m_countedTo = 0;
    m_clusterMarks.clear();
}

void ServerMonitor::limitCodeUnits()
{
    if (m_rawOutput.size() <= outputUnitLimit)
        return;
    qsizetype cut = m_rawOutput.size() - outputUnitsKept;
    // Never half a surrogate pair.
    if (m_rawOutput.at(cut).isLowSurrogate())
        ++cut;
    m_rawOutput.remove(0, cut);
    // Within the last cluster, what is left is the rest of it; else it is
    // counted again.
    if (m_counting && cut > m_lastClusterStart) {
        m_clustersBefore = 0;
        m_lastClusterStart = 0;
        m_countedTo = m_rawOutput.size();
        m_clusterMarks.clear();
    } else {
        forgetClusters();
    }
}

void ServerMonitor::handleFinished(const QUuid &generation, const ServerProfile &server, int exitStatus,
                                   const std::optional<QString> &unansweredPrompt)
{
    if (generation != m_generation)
        return;
    setLoading(false);
    // The runner ends a run at a prompt it will not answer (no password, or
    // a second prompt after a wrong one): that is the failure to show, and
    // one that a new run would only repeat.
    if (unansweredPrompt) {
        setErrorMessage(*unansweredPrompt);
        return;
    }
    // A changed host key or a refused login stays so: say why and stop.
    if (exitStatus == 255) {
        if (const auto issue = TerminalConnectionIssue::classify(m_sshOutput); issue && !issue->shouldAutoRetry) {
            setErrorMessage(issue->message);
            return;
        }
    }
    if (shouldReportFailure(exitStatus, m_lastUpdated)) {
        setErrorMessage(failureMessage(server, exitStatus));
        return;
    }
    if (!m_lastUpdated)
        return;
    // A run that was live ended (the connection dropped, the server
    // restarted): the figures on screen are no longer live. Try again,
    // waiting longer after each run that did not last.
    if (m_runClock.isValid() && m_runClock.elapsed() >= steadyRun.count())
        m_restarts = 0;
    const std::chrono::milliseconds delay = restartDelay(m_restarts++);
    setErrorMessage(stoppedMessage(exitStatus, delay));
    m_restartTimer.start(delay);
}

QString ServerMonitor::stoppedMessage(int exitStatus, std::chrono::milliseconds delay)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(delay + std::chrono::milliseconds(999));
    return u"监控已停止（退出码 "_s + QString::number(exitStatus) + u"），"_s + QString::number(seconds.count())
           + u" 秒后重新连接。"_s;
}

bool ServerMonitor::shouldReportFailure(int exitStatus, const std::optional<QDateTime> &lastUpdated)
{
    return exitStatus != 0 && exitStatus != 15 && !lastUpdated;
}

QString ServerMonitor::failureMessage(const ServerProfile &server, int exitStatus)
{
    return u"监控连接失败（退出码 "_s + QString::number(exitStatus) + u"）"_s + sshAddHint(server, exitStatus);
}

void ServerMonitor::setMetrics(const ServerMetrics &metrics)
{
    if (m_metrics == metrics)
        return;
    m_metrics = metrics;
    Q_EMIT metricsChanged();
}

void ServerMonitor::setLoading(bool loading)
{
    if (m_isLoading == loading)
        return;
    m_isLoading = loading;
    Q_EMIT isLoadingChanged();
}

void ServerMonitor::setErrorMessage(const std::optional<QString> &message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

void ServerMonitor::setLastUpdated(const std::optional<QDateTime> &when)
{
    if (m_lastUpdated == when)
        return;
    m_lastUpdated = when;
    Q_EMIT lastUpdatedChanged();
}
