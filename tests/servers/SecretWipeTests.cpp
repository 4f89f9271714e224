// Wiping a dropped password: the buffer that held it is zeroed where it
// lies, by whichever holder lets go of it last; a buffer still shared is
// never written through (that would only zero a fresh copy).

#include "SecretWipe.h"

#include <QtTest>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A buffer of its own, as a password read from a field or the keyring has.
QString freshSecret() { return QString::fromUtf8("hunter2-密码-🔑"); }

bool allZero(const QChar *begin, qsizetype count)
{
    return std::all_of(begin, begin + count, [](QChar c) { return c.unicode() == 0; });
}

} // namespace

class SecretWipeTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void soleHolderZeroesItsBufferInPlace();
    void charactersRemovedFromTheFrontAreZeroedToo();
    void sharedBufferIsZeroedByTheLastHolder();
    void staticTextIsLeftAlone();
    void bytesAndOptionals();
};

void SecretWipeTests::soleHolderZeroesItsBufferInPlace()
{
    QString s = freshSecret();
    s.reserve(64); // spare room that could hold an older, longer text
    const QChar *buffer = s.constData();
    const qsizetype capacity = s.capacity();
    QVERIFY(SecretWipe::zeroIfSoleHolder(s));
    QCOMPARE(s.constData(), buffer); // not a copy
    QVERIFY(allZero(buffer, capacity));
    SecretWipe::wipe(s);
    QVERIFY(s.isNull());
}

// Removing from the front only moves the start: the removed characters are
// still in the buffer, before data().
void SecretWipeTests::charactersRemovedFromTheFrontAreZeroedToo()
{
    QString s = u"Password: "_s + freshSecret();
    s.remove(0, 10);
    QCOMPARE(s, freshSecret());
    const qsizetype before = s.data_ptr().freeSpaceAtBegin();
    QVERIFY(before > 0);
    const QChar *start = s.constData() - before;
    const qsizetype capacity = s.capacity();
    QVERIFY(SecretWipe::zeroIfSoleHolder(s));
    QVERIFY(allZero(start, capacity));

    QByteArray bytes = "Password: " + freshSecret().toUtf8();
    bytes.remove(0, 10);
    const qsizetype bytesBefore = bytes.data_ptr().freeSpaceAtBegin();
    QVERIFY(bytesBefore > 0);
    const char *bytesStart = bytes.constData() - bytesBefore;
    const qsizetype bytesCapacity = bytes.capacity();
    QVERIFY(SecretWipe::zeroIfSoleHolder(bytes));
    QVERIFY(std::all_of(bytesStart, bytesStart + bytesCapacity, [](char c) { return c == 0; }));
}

void SecretWipeTests::sharedBufferIsZeroedByTheLastHolder()
{
    QString task = freshSecret();
    QString queueItem = task; // the same buffer
    const QChar *buffer = task.constData();

    SecretWipe::wipe(task); // still held by the queue item: left alone
    QVERIFY(task.isEmpty());
    QCOMPARE(queueItem, freshSecret());
    QCOMPARE(queueItem.constData(), buffer);

    // The last holder zeroes that very buffer.
    QVERIFY(SecretWipe::zeroIfSoleHolder(queueItem));
    QCOMPARE(queueItem.constData(), buffer);
    QVERIFY(allZero(buffer, freshSecret().size()));
}

void SecretWipeTests::staticTextIsLeftAlone()
{
    QString literal = u"in read-only memory"_s;
    QVERIFY(!SecretWipe::zeroIfSoleHolder(literal));
    SecretWipe::wipe(literal);
    QVERIFY(literal.isEmpty());
    QString none;
    QVERIFY(!SecretWipe::zeroIfSoleHolder(none));
}

void SecretWipeTests::bytesAndOptionals()
{
    QByteArray bytes = freshSecret().toUtf8();
    QByteArray copy = bytes;
    const char *buffer = bytes.constData();
    QVERIFY(!SecretWipe::zeroIfSoleHolder(bytes));
    SecretWipe::wipe(copy);
    QVERIFY(SecretWipe::zeroIfSoleHolder(bytes));
    QCOMPARE(bytes.constData(), buffer);
    QVERIFY(std::all_of(buffer, buffer + bytes.size(), [](char c) { return c == 0; }));

    std::optional<QString> password = freshSecret();
    const QChar *text = password->constData();
    std::optional<QString> shared = password;
    SecretWipe::wipe(password);
    QVERIFY(!password);
    QCOMPARE(*shared, freshSecret());
    QVERIFY(SecretWipe::zeroIfSoleHolder(*shared));
    QVERIFY(allZero(text, freshSecret().size()));
}

QTEST_MAIN(SecretWipeTests)
#include "SecretWipeTests.moc"
