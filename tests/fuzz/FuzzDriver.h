#pragma once
// A small mutation fuzzer for the parsers of outside input. GCC has no
// libFuzzer, so each driver is a plain program built with the sanitizers:
//
//     int main(int argc, char **argv)
//     {
//         return Fuzz::run(argc, argv, {.name = "cleaner", .dictionary = {"\x1b[", "\x1b]"}},
//                          [](const QByteArray &input) { ... check what must hold ... });
//     }
//
//     fuzz_cleaner                      mutate the seeds for QM_FUZZ_SECONDS (10 by default)
//     fuzz_cleaner --seconds 600        the same for ten minutes
//     fuzz_cleaner --seed 7             another fixed sequence of mutations
//     fuzz_cleaner FILE...              run each file once, to reproduce a finding
//
// The seeds are every file under tests/fuzz/corpus/NAME/ (the tests' own
// fixtures and the hostile cases found so far) plus the driver's own.
// A crash, a sanitizer report, a broken invariant (Fuzz::require) or an input
// that runs for more than five seconds writes the input to
// QM_FUZZ_FINDINGS (else the top of the build tree) as NAME-finding.bin
// before the program dies, so it can be kept as a test case.

#include "Pipes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#if defined(__has_include)
#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define QM_FUZZ_HAVE_SANITIZER_API 1
#endif
#endif

namespace Fuzz {

struct Driver {
    const char *name;
    // Tokens worth inserting whole: sequence introducers, keys, quotes.
    QList<QByteArray> dictionary;
    // Built-in seeds beside the corpus folder's.
    QList<QByteArray> seeds;
    // Largest input handed to the target.
    qsizetype maxSize = 64 * 1024;
};

namespace detail {

inline QByteArray &current()
{
    static QByteArray input;
    return input;
}
inline std::string &findingPath()
{
    static std::string path;
    return path;
}

// Async-signal-safe: open, write, close.
inline void saveCurrent()
{
    const QByteArray &input = current();
    const int fd = ::open(findingPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    qsizetype done = 0;
    while (done < input.size()) {
        const ssize_t n = ::write(fd, input.constData() + done, size_t(input.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    static const char note[] = "fuzz: the input is saved as ";
    (void)!::write(2, note, sizeof note - 1);
    (void)!::write(2, findingPath().c_str(), findingPath().size());
    (void)!::write(2, "\n", 1);
}

inline void onFatalSignal(int signal)
{
    saveCurrent();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

inline void onAlarm(int)
{
    static const char note[] = "fuzz: one input ran for more than five seconds\n";
    (void)!::write(2, note, sizeof note - 1);
    saveCurrent();
    std::_Exit(3);
}

inline QList<QByteArray> corpus(const Driver &driver)
{
    QList<QByteArray> seeds = driver.seeds;
    const QDir dir(QStringLiteral(QM_FUZZ_CORPUS) + QLatin1Char('/') + QString::fromLatin1(driver.name));
    for (const QString &file : dir.entryList(QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(file));
        if (f.open(QIODevice::ReadOnly))
            seeds.append(f.readAll());
    }
    if (seeds.isEmpty())
        seeds.append(QByteArray());
    return seeds;
}

class Mutator
{
public:
    Mutator(unsigned seed, const Driver &driver, const QList<QByteArray> &seeds)
        : m_random(seed), m_driver(driver), m_seeds(seeds) {}

    QByteArray next()
    {
        QByteArray data = m_seeds.at(pick(m_seeds.size()));
        const int rounds = 1 + pick(8);
        for (int i = 0; i < rounds; ++i)
            mutate(data);
        if (data.size() > m_driver.maxSize)
            data.truncate(m_driver.maxSize);
        return data;
    }

private:
    qsizetype pick(qsizetype bound) { return bound <= 0 ? 0 : qsizetype(m_random() % std::uint64_t(bound)); }

    void mutate(QByteArray &data)
    {
        static const char interesting[] = {0, 1, 0x7f, char(0x80), char(0xff), '\n', '\r', '\t',
                                           0x1b, char(0x9b), char(0xc3), char(0xe4), char(0xf0), '"',
                                           '\\', '/', '-', '0', '9', ' ', ';', '='};
        switch (pick(9)) {
        case 0: // flip a bit
            if (!data.isEmpty())
                data[pick(data.size())] ^= char(1u << pick(8));
            break;
        case 1: // a random byte
            data.insert(pick(data.size() + 1), char(pick(256)));
            break;
        case 2: // an interesting byte
            data.insert(pick(data.size() + 1), interesting[pick(sizeof interesting)]);
            break;
        case 3: // cut a range
            if (!data.isEmpty()) {
                const qsizetype at = pick(data.size());
                data.remove(at, 1 + pick(qMin<qsizetype>(64, data.size() - at)));
            }
            break;
        case 4: // repeat a range
            if (!data.isEmpty()) {
                const qsizetype at = pick(data.size());
                const QByteArray piece = data.mid(at, 1 + pick(32));
                const qsizetype times = 1 + pick(pick(4) == 0 ? 200 : 4);
                data.insert(pick(data.size() + 1), piece.repeated(times));
            }
            break;
        case 5: // a token from the dictionary
            if (!m_driver.dictionary.isEmpty())
                data.insert(pick(data.size() + 1), m_driver.dictionary.at(pick(m_driver.dictionary.size())));
            break;
        case 6: // splice in part of another seed
        {
            const QByteArray &other = m_seeds.at(pick(m_seeds.size()));
            if (!other.isEmpty()) {
                const qsizetype at = pick(other.size());
                data.insert(pick(data.size() + 1), other.mid(at, 1 + pick(other.size() - at)));
            }
            break;
        }
        case 7: // overwrite with a number at its edge
        {
            static const char *numbers[] = {"0", "-1", "65535", "65536", "2147483647", "2147483648",
                                            "4294967296", "99999999999999999999", "1e308", "NaN", "-0"};
            data.insert(pick(data.size() + 1), numbers[pick(std::size(numbers))]);
            break;
        }
        default: // swap two bytes
            if (data.size() > 1)
                std::swap(data[pick(data.size())], data[pick(data.size())]);
            break;
        }
    }

    std::mt19937_64 m_random;
    const Driver &m_driver;
    const QList<QByteArray> &m_seeds;
};

} // namespace detail

// An invariant of the target: a broken one is a finding like a crash.
inline void require(bool holds, const char *what)
{
    if (holds)
        return;
    std::fprintf(stderr, "fuzz: invariant broken: %s\n", what);
    detail::saveCurrent();
    std::abort();
}

// A pipe already holding bytes (at most a pipe's buffer, 64 KiB), its
// writing end closed: the reading end, for a reader under test.
inline int pipeHolding(const QByteArray &bytes)
{
    int fds[2];
    require(::pipe(fds) == 0, "a pipe can be made");
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fds[1], bytes.constData() + written, size_t(bytes.size() - written));
        require(n > 0, "the pipe takes the input");
        written += n;
    }
    ::close(fds[1]);
    return fds[0];
}

inline int run(int argc, char **argv, const Driver &driver, const std::function<void(const QByteArray &)> &target)
{
    using namespace std::chrono;
    double seconds = qEnvironmentVariableIsSet("QM_FUZZ_SECONDS")
                         ? qEnvironmentVariable("QM_FUZZ_SECONDS").toDouble()
                         : 10.0;
    unsigned seed = 1;
    QList<QByteArray> files;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--seconds" && i + 1 < argc)
            seconds = QByteArray(argv[++i]).toDouble();
        else if (arg == "--seed" && i + 1 < argc)
            seed = QByteArray(argv[++i]).toUInt();
        else
            files.append(arg);
    }

    const QString findings = qEnvironmentVariable("QM_FUZZ_FINDINGS", QString::fromUtf8(QM_FUZZ_FINDINGS_DIR));
    detail::findingPath() = (findings + QLatin1Char('/') + QString::fromLatin1(driver.name)
                             + QStringLiteral("-finding.bin")).toStdString();
#ifdef QM_FUZZ_HAVE_SANITIZER_API
    __sanitizer_set_death_callback(detail::saveCurrent);
#endif
#ifndef __SANITIZE_ADDRESS__
    // Under AddressSanitizer its own handler reports the fault, then the
    // death callback above saves the input.
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(s, detail::onFatalSignal);
#endif
    std::signal(SIGALRM, detail::onAlarm);

    auto once = [&](const QByteArray &input) {
        detail::current() = input;
        ::alarm(5);
        target(input);
        ::alarm(0);
    };

    if (!files.isEmpty()) {
        for (const QByteArray &path : files) {
            QFile f(QString::fromLocal8Bit(path));
            if (!f.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "fuzz: cannot read %s\n", path.constData());
                return 2;
            }
            once(f.readAll());
        }
        std::printf("fuzz %s: %lld inputs ran\n", driver.name, static_cast<long long>(files.size()));
        return 0;
    }

    const QList<QByteArray> seeds = detail::corpus(driver);
    for (const QByteArray &s : seeds)
        once(s);
    detail::Mutator mutator(seed, driver, seeds);
    const auto end = steady_clock::now() + duration_cast<steady_clock::duration>(duration<double>(seconds));
    long long count = 0;
    do {
        once(mutator.next());
        ++count;
    } while (steady_clock::now() < end);
    std::printf("fuzz %s: %lld mutated inputs from %lld seeds, seed %u, no finding\n", driver.name, count,
                static_cast<long long>(seeds.size()), seed);
    return 0;
}

} // namespace Fuzz
