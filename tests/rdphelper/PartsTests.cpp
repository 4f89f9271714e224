// The helper's parts that need no server: the shared-folder path check and
// the Landlock confinement, the input lines, the user name split and the
// record writers. Confinement cannot be lifted, so each confinement case
// confines a forked child, which reports back the checks that went wrong.

#include "HelperRun.h"
#include "ConnectLine.h"
#include "DrawnSurfaceBits.h"
#include "FailureText.h"
#include "InputLine.h"
#include "Records.h"
#include "SentPicture.h"
#include "SharedFolder.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Everything written to a temporary stream, which is closed.
QByteArray readBackAndClose(std::FILE *file)
{
    // The stream position just after writing serves as the size, so this must be called before
    // anything else moves it. A failed ftell gives -1, which is treated as nothing written.
    const long size = std::ftell(file);
    QByteArray bytes(size > 0 ? size : 0, Qt::Uninitialized);
    // C requires a reposition between writing to a stream and reading from it, besides the need to
    // start at the first byte.
    std::rewind(file);
    const size_t got = bytes.isEmpty() ? 0 : std::fread(bytes.data(), 1, size_t(bytes.size()), file);
    std::fclose(file);
    // The substitute text is not empty and matches no expected record, so a short read fails both
    // the comparisons and the isEmpty() checks.
    return got == size_t(bytes.size()) ? bytes : QByteArray("(short read)");
}

const QString kUuid = QStringLiteral("0E984725-C51C-4BF4-9960-E1C80E27ABA0");

// On failure errno is still the one open set, because nothing else runs before the return. The
// confinement checks depend on this when they test for EACCES right after a call.
bool opens(const std::string &path, int flags)
{
    // The mode 0600 matters only with O_CREAT; for other flags it is ignored.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Runs checks in a forked child; gives what the child reported as failed
// (empty when all held), or a note when it did not end normally.
template <typename Checks> QByteArray inChild(Checks checks)
{
    // Carries the names of failed checks back, since changes the child makes to its own memory
    // never reach the parent.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return "pipe failed";
    // The child starts with the forking thread alone, which confine_to_folder() needs, as
    // secondThreadFailsClosed() shows. What the child then does to itself leaves the parent
    // unconfined.
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string failed;
        checks(failed);
        // Nothing is written when all checks held, so an empty report together with exit status 0
        // means success.
        if (!failed.empty() && ::write(pipeFds[1], failed.data(), failed.size()) < 0)
            _exit(3);
        // _exit skips exit handlers and stream flushing. A plain exit would run them on the copies
        // inherited from the parent and could print buffered test output twice.
        _exit(0);
    }
    ::close(pipeFds[1]);
    QByteArray report;
    char chunk[512];
    ssize_t n;
    // Reads until end of file, which comes only when no write end is left open. That is why the
    // parent closes its own copy first.
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0)
        report.append(chunk, n);
    ::close(pipeFds[0]);
    int status = 0;
    // Waiting comes after reading: a child blocked on a full pipe would never end if the parent
    // waited first.
    waitpid(pid, &status, 0);
    // A child killed by a signal may have reported nothing, so this note keeps a crash from
    // looking like success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report += " (child did not end normally)";
    return report;
}

// Needs a std::string named failed in scope. It records the text of the condition and carries on,
// so one report can list several failures, such as "threadDenied; ". QVERIFY would not do here, as
// its result would stay in the child.
#define CHILD_CHECK(cond)                                                                                              \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            failed += std::string(#cond) + "; ";                                                                       \
    } while (0)

} // namespace

// Test functions share the folders under m_base, and Qt Test runs them in the order declared. The
// folder made in initTestCase and the link made in pathCheck_data are used again by later
// confinement tests.
class PartsTests : public QObject {
    Q_OBJECT

private:
    // Holds the shared folders; m_other stands for a place outside them that the same user can
    // normally write to.
    QTemporaryDir m_base{QDir::tempPath() + QStringLiteral("/qm-rdp-share.XXXXXX")};
    QTemporaryDir m_other{QDir::tempPath() + QStringLiteral("/qm-rdp-other.XXXXXX")};
    QByteArray m_folder;

    // A fresh valid folder for one case.
    QByteArray freshFolder(const QString &uuid)
    {
        // An empty array signals failure, which initTestCase checks for the main folder.
        const auto folder = HelperRun::makeSharedFolder(m_base.path(), uuid);
        return folder.value_or(QByteArray());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_base.isValid() && m_other.isValid());
        m_folder = freshFolder(kUuid);
        QVERIFY(!m_folder.isEmpty());
    }

    // Builds real folders, links and files. The refused ones mostly differ from a valid folder in
    // one property, so that a refusal points to the rule being tested.
    void pathCheck_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("valid");
        // The canonical form is needed because a temporary directory may itself be reached through
        // a link, and makeSharedFolder() builds its paths from the canonical base too.
        const QString root = QFileInfo(m_base.path()).canonicalFilePath() + QStringLiteral("/TovikSSH/RDPSharedFolders/");

        QTest::newRow("prepared folder") << m_folder << true;
        QTest::newRow("lower-case UUID") << freshFolder(kUuid.toLower()) << true;
        QTest::newRow("trailing slash") << QByteArray(m_folder + '/') << false;
        // The kernel would resolve this and the dot component to the good folder, so the refusal
        // must come from the text of the path.
        QTest::newRow("doubled slash") << QByteArray(m_folder).replace("/TovikSSH/", "//TovikSSH/") << false;
        QTest::newRow("dot component") << QByteArray(m_folder).replace("/TovikSSH/", "/./TovikSSH/") << false;
        QTest::newRow("relative") << m_folder.mid(1) << false;
        // A default QByteArray is null, and pathCheck() turns that into a null pointer, so this
        // row covers a missing path rather than "".
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("missing folder") << QFile::encodeName(root + QStringLiteral("11111111-2222-3333-4444-555555555555"))
                                        << false;

        // makeSharedFolder() sets 0700; opening the folder to group and others is the one change
        // from a valid folder.
        const QByteArray wrongMode = freshFolder(QStringLiteral("6B29FC40-CA47-1067-B31D-00DD010662DA"));
        ::chmod(wrongMode.constData(), 0755);
        QTest::newRow("mode 0755") << wrongMode << false;

        // The name has exactly 36 characters, as a UUID has, so a check of length alone would let
        // it through.
        const QByteArray notUuid = QFile::encodeName(root + QStringLiteral("not-a-uuid-at-all-but-36-characters!"));
        QDir().mkpath(QFile::decodeName(notUuid));
        ::chmod(notUuid.constData(), 0700);
        QTest::newRow("not a UUID") << notUuid << false;

        // UUID and mode are both right here; just the parent folder's name is wrong.
        const QByteArray wrongSuffix = QFile::encodeName(QFileInfo(m_base.path()).canonicalFilePath()
                                                         + QStringLiteral("/TovikSSH/Other/") + kUuid);
        QDir().mkpath(QFile::decodeName(wrongSuffix));
        ::chmod(wrongSuffix.constData(), 0700);
        QTest::newRow("other parent folder") << wrongSuffix << false;

        // The target is the valid m_folder and the link's own name is a UUID. A check that
        // followed links would accept it.
        const QByteArray link = QFile::encodeName(root + QStringLiteral("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
        ::symlink(m_folder.constData(), link.constData());
        QTest::newRow("symbolic link to a folder") << link << false;

        // Name, place and mode 0700 match a valid folder, leaving the file type as the reason for
        // refusal.
        const QByteArray file = QFile::encodeName(root + QStringLiteral("B0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
        QFile f(QFile::decodeName(file));
        f.open(QIODevice::WriteOnly);
        f.close();
        ::chmod(file.constData(), 0700);
        QTest::newRow("a file") << file << false;

        // The 1000 letters and the 63 bytes of the usual ending already exceed 1023 before the
        // base is counted.
        const QByteArray longPath = QFile::encodeName(QFileInfo(m_base.path()).canonicalFilePath() + u'/'
                                                      + QString(1000, u'd'));
        QTest::newRow("over 1023 bytes") << QByteArray(longPath + "/TovikSSH/RDPSharedFolders/" + kUuid.toLatin1())
                                         << false;
        // The ending alone has 27 + 36 = 63 bytes, one short of the lower limit.
        QTest::newRow("under 64 bytes") << QByteArray("/TovikSSH/RDPSharedFolders/" + kUuid.toLatin1()) << false;

        // Giving a folder to another user takes root, so the row exists only when the tests run as
        // root.
        if (geteuid() == 0) {
            const QByteArray foreign = freshFolder(QStringLiteral("C0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11"));
            QVERIFY(::chown(foreign.constData(), 65534, 65534) == 0);
            QTest::newRow("owned by another user") << foreign << false;
        }
    }

    void pathCheck()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, valid);
        // The function takes a C string, and a null array has to be mapped by hand because
        // constData() would give a pointer to an empty string.
        QCOMPARE(qmrdp::share_path_valid(path.isNull() ? nullptr : path.constData()), valid);
    }

    // The child confines itself and then tries both sides of the boundary. The parent, still
    // unconfined, looks at the disk afterwards.
    void confinedChildKeepsToTheFolder()
    {
        const std::string folder = m_folder.toStdString();
        const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
        const std::string other = QFile::encodeName(m_other.path()).toStdString();
        // The file must exist and be readable beforehand. Otherwise opening it in the child would
        // fail with ENOENT and prove nothing about confinement.
        QFile homeFile(QDir::homePath() + QStringLiteral("/readable.txt"));
        QVERIFY(homeFile.open(QIODevice::WriteOnly));
        homeFile.write("x");
        homeFile.close();
        QFile inside(QFile::decodeName(m_folder) + QStringLiteral("/present.txt"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
        inside.write("present");
        inside.close();

        const QByteArray report = inChild([&](std::string &failed) {
            // Must come first: the checks after it are about a confined process, and without
            // confinement the denials below would not happen.
            CHILD_CHECK(qmrdp::confine_to_folder(folder.c_str()));
            // Inside: read, write, create, list, remove.
            CHILD_CHECK(opens(folder + "/present.txt", O_RDONLY));
            CHILD_CHECK(opens(folder + "/present.txt", O_WRONLY | O_APPEND));
            // O_EXCL makes the call fail if the file is already there, so success means it was
            // created under confinement.
            CHILD_CHECK(opens(folder + "/new.txt", O_WRONLY | O_CREAT | O_EXCL));
            CHILD_CHECK(::mkdir((folder + "/sub").c_str(), 0700) == 0);
            // A file in a folder made after confinement shows that the permission covers the whole
            // tree below, not just what existed before.
            CHILD_CHECK(opens(folder + "/sub/deeper.txt", O_WRONLY | O_CREAT));
            CHILD_CHECK(opens(folder, O_RDONLY | O_DIRECTORY));
            CHILD_CHECK(::unlink((folder + "/new.txt").c_str()) == 0);
            // The system's libraries stay readable.
            CHILD_CHECK(opens("/etc/hosts", O_RDONLY));
            // Outside: the home folder and another temporary folder.
            CHILD_CHECK(!opens(home + "/readable.txt", O_RDONLY) && errno == EACCES);
            // The file does not exist, so EACCES rather than success shows that creating was
            // denied. The && reads errno directly after the failed open.
            CHILD_CHECK(!opens(home + "/created.txt", O_WRONLY | O_CREAT) && errno == EACCES);
            CHILD_CHECK(!opens(other + "/created.txt", O_WRONLY | O_CREAT) && errno == EACCES);
            CHILD_CHECK(!opens(other, O_RDONLY | O_DIRECTORY) && errno == EACCES);
            // A thread started afterwards is bound as well.
            bool threadDenied = false;
            // errno belongs to each thread, so it is tested inside the new one. Just the combined
            // result leaves it, and join() makes that result ready to read.
            std::thread([&] {
                threadDenied = !opens(home + "/readable.txt", O_RDONLY) && errno == EACCES
                    && !opens(other + "/thread.txt", O_WRONLY | O_CREAT) && errno == EACCES;
            }).join();
            CHILD_CHECK(threadDenied);
        });
        QVERIFY2(report.isEmpty(), report.constData());
        // Confirms from outside that the denied calls left nothing behind and, two lines on, that
        // the allowed ones really reached the disk.
        QVERIFY(!QFile::exists(m_other.path() + QStringLiteral("/created.txt")));
        QVERIFY(!QFile::exists(QDir::homePath() + QStringLiteral("/created.txt")));
        QVERIFY(QFile::exists(QFile::decodeName(m_folder) + QStringLiteral("/sub/deeper.txt")));
    }

    void confinedChildCannotRemoveTheFolder()
    {
        // Uses a folder of its own, so that a removal that wrongly succeeded would not take
        // m_folder away from later tests.
        const std::string folder = freshFolder(QStringLiteral("D1EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")).toStdString();
        QVERIFY(!folder.empty());
        const QByteArray report = inChild([&](std::string &failed) {
            CHILD_CHECK(qmrdp::confine_to_folder(folder.c_str()));
            // The folder is empty and would normally be removable, so EACCES comes from the
            // confinement. Everything inside may be changed, but not the folder's entry in its
            // parent.
            CHILD_CHECK(::rmdir(folder.c_str()) != 0 && errno == EACCES);
            // Any error will do here; no particular number is required.
            CHILD_CHECK(::rename(folder.c_str(), (folder + "-moved").c_str()) != 0);
        });
        QVERIFY2(report.isEmpty(), report.constData());
        QVERIFY(QFileInfo(QString::fromStdString(folder)).isDir());
    }

    // Landlock binds the calling thread and those it starts later. A thread already running would
    // stay unbound, so confinement must report failure when there is one.
    void secondThreadFailsClosed()
    {
        const std::string folder = m_folder.toStdString();
        const std::string home = QFile::encodeName(QDir::homePath()).toStdString();
        const QByteArray report = inChild([&](std::string &failed) {
            // This pipe keeps the second thread blocked in read() for the whole
            // confine_to_folder() call. Without it the thread might have ended already and the
            // call could rightly succeed.
            int wake[2];
            CHILD_CHECK(pipe(wake) == 0);
            std::thread sleeper([&] {
                char c;
                (void)::read(wake[0], &c, 1);
            });
            CHILD_CHECK(!qmrdp::confine_to_folder(folder.c_str()));
            (void)::write(wake[1], "x", 1);
            // The byte written just above lets read() return; without it this join would wait
            // forever.
            sleeper.join();
        });
        QVERIFY2(report.isEmpty(), report.constData());
    }

    void refusedPathIsNotConfined()
    {
        // The link that pathCheck_data made, pointing at a valid folder.
        const std::string link = (QFileInfo(m_base.path()).canonicalFilePath() + QStringLiteral("/TovikSSH/RDPSharedFolders/A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")).toStdString();
        // Done in a child even though refusal is expected, because an unexpected success would
        // confine the test process itself for good.
        const QByteArray report = inChild([&](std::string &failed) {
            CHILD_CHECK(!qmrdp::confine_to_folder(link.c_str()));
            CHILD_CHECK(!qmrdp::confine_to_folder("/tmp"));
        });
        QVERIFY2(report.isEmpty(), report.constData());
    }

    // Each row gives a line and the numbers expected from it. Numbers a kind does not use must be
    // 0, and in refused rows the last four values are placeholders that are not compared.
    void inputLines_data()
    {
        using Kind = qmrdp::InputLine::Kind;
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("first");
        QTest::addColumn<uint>("second");
        QTest::addColumn<uint>("third");
        QTest::newRow("K press") << QByteArray("K 30 1\n") << true << int(Kind::Key) << 30u << 1u << 0u;
        // Text after the needed numbers is ignored, whereas a missing number refuses the line, as
        // "K 30" shows.
        QTest::newRow("K with trailing word") << QByteArray("K 30 1 word\n") << true << int(Kind::Key) << 30u << 1u << 0u;
        // 511 is the highest key code taken; the next row tries 512 and is refused.
        QTest::newRow("K extended release") << QByteArray("K 511 0\n") << true << int(Kind::Key) << 511u << 0u << 0u;
        QTest::newRow("K code 512") << QByteArray("K 512 1\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("K down 2") << QByteArray("K 30 2\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("K one number") << QByteArray("K 30\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("K negative") << QByteArray("K -30 1\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("U top unit") << QByteArray("U 65535 0\n") << true << int(Kind::Unicode) << 65535u << 0u << 0u;
        QTest::newRow("U unit 65536") << QByteArray("U 65536 1\n") << false << 0 << 0u << 0u << 0u;
        // Twenty digits exceed even 64 bits, so the number must be refused and not wrapped into a
        // small value that looks valid.
        QTest::newRow("U huge unit") << QByteArray("U 99999999999999999999 1\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("M move") << QByteArray("M 2048 100 200\n") << true << int(Kind::Mouse) << 2048u << 100u << 200u;
        // The limit is 65535 for each number; the next row puts 65536 in the last place, where a
        // check of the first two would miss it.
        QTest::newRow("M at the limits") << QByteArray("M 65535 65535 0\n") << true << int(Kind::Mouse) << 65535u
                                         << 65535u << 0u;
        QTest::newRow("M y over the limit") << QByteArray("M 1 2 65536\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("M two numbers") << QByteArray("M 1 2\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("V shown") << QByteArray("V 1\n") << true << int(Kind::View) << 1u << 0u << 0u;
        QTest::newRow("V hidden") << QByteArray("V 0\n") << true << int(Kind::View) << 0u << 0u << 0u;
        QTest::newRow("V 2") << QByteArray("V 2\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("V without a number") << QByteArray("V\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("unknown letter") << QByteArray("X 1 2\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("lower-case k") << QByteArray("k 30 1\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("empty line") << QByteArray("\n") << false << 0 << 0u << 0u << 0u;
        QTest::newRow("trust line in a session") << QByteArray("T 1\n") << false << 0 << 0u << 0u << 0u;
    }

    void inputLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, usable);
        // The line is passed with its length and still has its line feed, so the parser has to
        // cope with the ending itself.
        const auto parsed = qmrdp::parse_input_line({line.constData(), size_t(line.size())});
        QCOMPARE(parsed.has_value(), usable);
        // A refused line has no value, and reading through parsed-> would be undefined.
        if (!usable)
            return;
        QFETCH(int, kind);
        QFETCH(uint, first);
        QFETCH(uint, second);
        QFETCH(uint, third);
        QCOMPARE(int(parsed->kind), kind);
        QCOMPARE(parsed->first, first);
        QCOMPARE(parsed->second, second);
        QCOMPARE(parsed->third, third);
    }

    // hasDomain tells an absent domain from an empty one: "qmtest" and "\qmtest" both give an
    // empty domain text and the same name, but only the second has a domain.
    void userSplit_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<bool>("hasDomain");
        QTest::addColumn<QByteArray>("domain");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain name") << QByteArray("qmtest") << false << QByteArray() << QByteArray("qmtest");
        QTest::newRow("domain and name") << QByteArray("CORP\\qmtest") << true << QByteArray("CORP")
                                         << QByteArray("qmtest");
        // The first backslash divides the text and later ones belong to the name, so CORP\qm\test
        // gives CORP and qm\test.
        QTest::newRow("second backslash stays in the name")
            << QByteArray("CORP\\qm\\test") << true << QByteArray("CORP") << QByteArray("qm\\test");
        QTest::newRow("empty domain") << QByteArray("\\qmtest") << true << QByteArray() << QByteArray("qmtest");
    }

    void userSplit()
    {
        QFETCH(QByteArray, user);
        QFETCH(bool, hasDomain);
        QFETCH(QByteArray, domain);
        QFETCH(QByteArray, name);
        const qmrdp::UserName split = qmrdp::split_user({user.constData(), size_t(user.size())});
        QCOMPARE(split.domain.present(), hasDomain);
        // Built with an explicit size, so the comparison covers the full length and would notice a
        // stray NUL.
        QCOMPARE(QByteArray(split.domain.view().data(), qsizetype(split.domain.size())), domain);
        QCOMPARE(QByteArray(split.name.c_str(), qsizetype(split.name.size())), name);
    }

    // The stride is the distance in bytes between row starts and may exceed width * 4. A width of
    // 3 with stride 16 has 12 bytes of picture and 4 of padding in each row.
    void frameRecord_data()
    {
        QTest::addColumn<uint>("width");
        QTest::addColumn<uint>("height");
        QTest::addColumn<uint>("stride");
        QTest::addColumn<bool>("written");
        QTest::newRow("one pixel") << 1u << 1u << 4u << true;
        QTest::newRow("rows with padding") << 3u << 2u << 16u << true;
        QTest::newRow("widest") << 4096u << 1u << 16384u << true;
        QTest::newRow("rows without padding") << 5u << 3u << 20u << true;
        // 1500 rows of 12 bytes make 18000 bytes of picture, and no row may be lost, repeated or
        // moved where the writing is divided.
        QTest::newRow("more rows than one write takes") << 3u << 1500u << 16u << true;
        QTest::newRow("width 0") << 0u << 1u << 4u << false;
        // The stride 16388 fits 4097 pixels exactly, so the width alone is at fault.
        QTest::newRow("width 4097") << 4097u << 1u << 16388u << false;
        QTest::newRow("height 4097") << 1u << 4097u << 4u << false;
        // Two pixels need 8 bytes, one more than this stride offers.
        QTest::newRow("stride too small") << 2u << 1u << 7u << false;
    }

    // Rows are written without their padding, top first, after the header.
    void frameRecord()
    {
        QFETCH(uint, width);
        QFETCH(uint, height);
        QFETCH(uint, stride);
        QFETCH(bool, written);
        QByteArray pixels(qsizetype(stride) * height, Qt::Uninitialized);
        // 251 is prime and shares no factor with the strides used, so neighbouring rows start with
        // different bytes and a swapped or shifted row shows up.
        for (qsizetype i = 0; i < pixels.size(); ++i)
            pixels[i] = char(i % 251);
        std::FILE *file = std::tmpfile();
        QVERIFY(file);
        QCOMPARE(qmrdp::frame_record(file, reinterpret_cast<const std::uint8_t *>(pixels.constData()), width, height,
                                     stride),
                 written);
        const QByteArray bytes = readBackAndClose(file);
        // A refused frame must leave the stream untouched. A header without its pixels would make
        // a reader take the following records for picture data.
        if (!written) {
            QVERIFY(bytes.isEmpty());
            return;
        }
        QByteArray expected = "F";
        // The length covers the two four-byte sides as well as the pixels: 3 x 2 gives 3 * 2 * 4 +
        // 8 = 32.
        const quint32 length = width * height * 4 + 8;
        for (quint32 v : {length, width, height})
            expected += char(v >> 24), expected += char(v >> 16), expected += char(v >> 8), expected += char(v);
        // Takes width * 4 bytes from each row start and skips the rest, which is the padding.
        for (uint y = 0; y < height; ++y)
            expected += pixels.mid(qsizetype(y) * stride, qsizetype(width) * 4);
        QCOMPARE(bytes, expected);
    }

    // Frames go past the stream's buffer: records around them keep their order.
    void framesKeepTheStreamOrder()
    {
        std::FILE *file = std::tmpfile();
        QVERIFY(file);
        const std::uint8_t pixel[4] = {1, 2, 3, 4};
        QVERIFY(qmrdp::record(file, 'S', {}));
        QVERIFY(std::fputc('x', file) != EOF); // unflushed bytes of the stream go first
        QVERIFY(qmrdp::frame_record(file, pixel, 1, 1, 4));
        QVERIFY(qmrdp::record(file, 'E', "e"));
        const QByteArray bytes = readBackAndClose(file);
        // The sizes are 5 for the empty record, 1 for the x, 17 for the frame (5 + 8 + 4) and 6
        // for the last record. The literal is split before "e" because \x01e would be read as one
        // hexadecimal escape.
        QCOMPARE(bytes, QByteArray("S\0\0\0\0x"
                                   "F\0\0\0\x0c\0\0\0\x01\0\0\0\x01\x01\x02\x03\x04"
                                   "E\0\0\0\x01" "e",
                                   5 + 1 + 17 + 6));
    }

    void recordBytes()
    {
        std::FILE *file = std::tmpfile();
        QVERIFY(file);
        QVERIFY(qmrdp::record(file, 'S', {}));
        // One character in three UTF-8 bytes: the length field must say 3, not 1.
        QVERIFY(qmrdp::record(file, 'E', "\xe6\x97\xa0"));
        const QByteArray bytes = readBackAndClose(file);
        QCOMPARE(bytes, QByteArray("S\0\0\0\0E\0\0\0\x03\xe6\x97\xa0", 13));
    }

    // The protocol's sentence, whatever the error: the application reads the name.
    void failureText_data()
    {
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("wrong password") << QByteArray("ERRCONNECT_LOGON_FAILURE")
                                        << QStringLiteral("远程桌面连接失败，请核对账号、证书和 RDP 端口（ERRCONNECT_LOGON_FAILURE）。");
        QTest::newRow("closed port") << QByteArray("ERRCONNECT_CONNECT_TRANSPORT_FAILED")
                                     << QStringLiteral("远程桌面连接失败，请核对账号、证书和 RDP 端口（ERRCONNECT_CONNECT_TRANSPORT_FAILED）。");
        // An empty name is replaced by "RDP", so the brackets are never left empty.
        QTest::newRow("no name") << QByteArray() << QStringLiteral("远程桌面连接失败，请核对账号、证书和 RDP 端口（RDP）。");
    }

    void failureText()
    {
        QFETCH(QByteArray, code);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(qmrdp::failure_text(code.toStdString())), text);
    }

    // A name too long for the record is cut whole characters first.
    void failureTextIsCut()
    {
        // Three bytes each, 2100 in all, so a cut at an arbitrary byte could fall inside a
        // character.
        const std::string code = QStringLiteral("名").repeated(700).toStdString();
        const std::string got = qmrdp::failure_text(code);
        QVERIFY(got.size() <= qmrdp::kMaxFailureText);
        // The lower bound makes sure that the name is shortened and not dropped altogether.
        QVERIFY(got.size() > 500);
        const QByteArray bytes = QByteArray::fromStdString(got);
        // Decoding replaces a broken sequence with another character, so the round trip gives the
        // same bytes only if each character is whole.
        QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes); // no cut sequence
    }

    void sentPicture_data()
    {
        // An 8 x 4 desktop (rows padded to 40 bytes) already sent once; then
        // one pixel may change and an area may be damaged.
        QTest::addColumn<QPoint>("changedPixel"); // (-1, -1): none
        QTest::addColumn<QRect>("damage");        // empty: none
        QTest::addColumn<bool>("sends");
        QTest::newRow("nothing drawn") << QPoint(-1, -1) << QRect() << false;
        // Damage alone is not enough; the pixels under it must differ from those last sent.
        QTest::newRow("drawn as it was") << QPoint(-1, -1) << QRect(0, 0, 8, 4) << false;
        QTest::newRow("drawn and changed") << QPoint(3, 2) << QRect(2, 1, 3, 2) << true;
        // The area reaches far beyond the 8 x 4 desktop and has to be clipped to it, yet still
        // include the corner pixel.
        QTest::newRow("last pixel, damage past the edge") << QPoint(7, 3) << QRect(6, 2, 50, 50) << true;
        // The pixel differs, but comparison is limited to the damaged area, so the change goes
        // unnoticed.
        QTest::newRow("changed outside the damage") << QPoint(0, 0) << QRect(4, 2, 2, 2) << false;
        QTest::newRow("damage wholly outside") << QPoint(1, 1) << QRect(20, 20, 4, 4) << false;
        QTest::newRow("damage of no width") << QPoint(1, 1) << QRect(1, 1, 0, 3) << false;
    }

    // Only a damaged area that really changed makes a frame, once.
    void sentPicture()
    {
        QFETCH(QPoint, changedPixel);
        QFETCH(QRect, damage);
        QFETCH(bool, sends);
        // A row has 8 * 4 = 32 bytes of picture and 8 of padding, which is needed for the padding
        // check below.
        constexpr std::uint32_t width = 8, height = 4, stride = 40;
        std::vector<std::uint8_t> pixels(stride * height);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = std::uint8_t(i * 7);
        qmrdp::SentPicture sent;
        // With nothing sent before there is nothing to compare with, so the first picture counts
        // as changed. The next call, with no damage, must not send.
        QVERIFY(sent.changed(pixels.data(), width, height, stride)); // the first frame, undamaged
        QVERIFY(!sent.changed(pixels.data(), width, height, stride));
        // Alters the pixel's second byte. For (3, 2) that is byte 2 * 40 + 3 * 4 + 1 = 93, and XOR
        // with a value other than 0 is sure to change it.
        if (changedPixel.x() >= 0)
            pixels[std::size_t(changedPixel.y()) * stride + std::size_t(changedPixel.x()) * 4 + 1] ^= 0x5A;
        // Padding is not picture: a change there never counts.
        pixels[stride - 1] ^= 0xFF;
        // Using || lets the 0 x 3 area through to damage(), which must ignore it. An empty QRect
        // has both sides 0 and means no call at all.
        if (damage.width() > 0 || damage.height() > 0)
            sent.damage(damage.x(), damage.y(), damage.width(), damage.height());
        QCOMPARE(sent.changed(pixels.data(), width, height, stride), sends);
        // Compared once: the same damage again finds the picture as sent.
        if (damage.width() > 0 || damage.height() > 0)
            sent.damage(damage.x(), damage.y(), damage.width(), damage.height());
        // The changed pixel was taken over as sent by the previous call, so the same damage finds
        // no difference. The damage itself must be cleared too, even when no frame resulted.
        QVERIFY(!sent.changed(pixels.data(), width, height, stride));
        QVERIFY(!sent.damaged());
    }

    // A new size or a request for everything sends, whatever the pixels.
    void sentPictureWhole()
    {
        std::vector<std::uint8_t> pixels(16 * 16 * 4, 0x11);
        qmrdp::SentPicture sent;
        QVERIFY(sent.changed(pixels.data(), 16, 16, 64));
        // The bytes are the same and nothing was damaged; the height going from 16 to 8 is what
        // forces a frame.
        QVERIFY(sent.changed(pixels.data(), 16, 8, 64));
        QVERIFY(!sent.changed(pixels.data(), 16, 8, 64));
        sent.damage_all();
        QVERIFY(sent.damaged());
        // Sends although no pixel has changed, because everything was asked for.
        QVERIFY(sent.changed(pixels.data(), 16, 8, 64));
        // Two damaged areas far apart both count.
        sent.damage(0, 0, 1, 1);
        sent.damage(15, 7, 1, 1);
        // Changes the last pixel of the 16 x 8 picture, at byte (7 * 16 + 15) * 4 = 508. It lies
        // in the second area only, so the frame depends on that area being kept along with the
        // first.
        pixels[(7 * 16 + 15) * 4] = 0x22;
        QVERIFY(sent.changed(pixels.data(), 16, 8, 64));
    }

    void drawnSurfaceBits_data()
    {
        // A 64 x 64 NSCodec command at (0, 0) was drawn; then something
        // happens, then the same command comes again.
        QTest::addColumn<QString>("between");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("nothing") << QString() << true;
        // The first command covers columns 0 to 63 and this one starts at 64. They touch without
        // overlapping, so the first stays held.
        QTest::newRow("a command beside it") << u"beside"_s << true;
        // A single pixel at (63, 63), the last one the first command covers, is enough to make it
        // stale.
        QTest::newRow("a command over a corner") << u"corner"_s << false;
        QTest::newRow("the same place, other bytes") << u"other bytes"_s << false;
        QTest::newRow("other drawing") << u"forget"_s << false;
    }

    // A repeat is skipped only while no other drawing covered what it drew.
    void drawnSurfaceBits()
    {
        QFETCH(QString, between);
        QFETCH(bool, skipped);
        const std::vector<std::uint8_t> bytes(300, 0x2A), others(300, 0x2B);
        const qmrdp::SurfaceBits first{qmrdp::DrawnSurfaceBits::kCodecNSCodec, 32, 0, 0, 64, 64, bytes};
        qmrdp::DrawnSurfaceBits drawn;
        QVERIFY(!drawn.holds(first));
        drawn.add(first);
        QVERIFY(drawn.holds(first));
        // Starting from a copy means each case differs from the first command in just the fields
        // it sets.
        qmrdp::SurfaceBits next = first;
        if (between == u"beside"_s)
            next.left = 64;
        else if (between == u"corner"_s)
            next.left = 63, next.top = 63, next.width = 1, next.height = 1;
        else if (between == u"other bytes"_s)
            next.data = others;
        if (between == u"forget"_s)
            drawn.forget();
        else if (!between.isEmpty())
            drawn.add(next);
        // Skipping a repeat is right only if the screen still shows what it drew, so an
        // overlapping command has to drop the earlier one.
        QCOMPARE(drawn.holds(first), skipped);
        // Whatever came between, a drawn command is held as the last one.
        if (!between.isEmpty() && between != u"forget"_s)
            QVERIFY(drawn.holds(next));
    }

    // Only stateless codecs are held, the same in every field, within bounds.
    void drawnSurfaceBitsHoldsOnlyExactRepeats()
    {
        const std::vector<std::uint8_t> bytes(16, 1);
        qmrdp::DrawnSurfaceBits drawn;
        // Codec 3 is not among those held, so adding it has no lasting effect and a repeat is
        // drawn again.
        const qmrdp::SurfaceBits remoteFx{3, 32, 0, 0, 64, 64, bytes};
        drawn.add(remoteFx);
        QVERIFY(!drawn.holds(remoteFx));
        const qmrdp::SurfaceBits plain{qmrdp::DrawnSurfaceBits::kCodecNone, 32, 10, 20, 2, 2, bytes};
        drawn.add(plain);
        QVERIFY(drawn.holds(plain));
        // The unary plus turns each lambda into a plain function pointer. The lambdas have
        // different types, and without it the list would have no common element type.
        for (auto change : {+[](qmrdp::SurfaceBits &c) { c.bpp = 24; }, +[](qmrdp::SurfaceBits &c) { c.top = 21; },
                            +[](qmrdp::SurfaceBits &c) { c.width = 4; }, +[](qmrdp::SurfaceBits &c) { c.codec = 1; },
                            +[](qmrdp::SurfaceBits &c) { c.data = c.data.first(15); }}) {
            // A new copy for each change, so that exactly one field differs from the held command
            // each time.
            qmrdp::SurfaceBits other = plain;
            change(other);
            QVERIFY(!drawn.holds(other));
        }
        // A command bigger than the whole budget is drawn but never held;
        // a full list lets its oldest go.
        const std::vector<std::uint8_t> huge(qmrdp::DrawnSurfaceBits::kMaxHeldBytes + 1);
        const qmrdp::SurfaceBits big{qmrdp::DrawnSurfaceBits::kCodecNone, 32, 1000, 1000, 64, 64, huge};
        drawn.add(big);
        QVERIFY(!drawn.holds(big));
        // The one-pixel commands lie side by side from column 100 in row 0. They overlap neither
        // each other nor the plain one at (10, 20), so that one can be lost only by being the
        // oldest in a full list.
        for (std::uint32_t i = 0; i < qmrdp::DrawnSurfaceBits::kMaxHeld; ++i)
            drawn.add({qmrdp::DrawnSurfaceBits::kCodecNone, 32, 100 + i, 0, 1, 1, bytes});
        QCOMPARE(drawn.held(), qmrdp::DrawnSurfaceBits::kMaxHeld);
        QVERIFY(!drawn.holds(plain));
    }

    // A stream that cannot take the bytes makes the writers report failure.
    void failedWritesReportFalse()
    {
        // Writing to this Linux device fails as if the disk were full.
        std::FILE *full = std::fopen("/dev/full", "wb");
        QVERIFY(full);
        const std::uint8_t pixel[4] = {1, 2, 3, 4};
        // Five bytes would fit in the stream's buffer unnoticed, so a false result means the
        // writer pushes them out before it answers.
        QVERIFY(!qmrdp::record(full, 'S', {}));
        QVERIFY(!qmrdp::frame_record(full, pixel, 1, 1, 4));
        std::fclose(full);
    }
};

// Runs without an application object; the functions tested here are called directly and need no
// event loop.
QTEST_APPLESS_MAIN(PartsTests)
#include "PartsTests.moc"
