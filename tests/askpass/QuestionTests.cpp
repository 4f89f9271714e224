// How the askpass shows a question on the tab's terminal: the server's
// text as plain text, a carriage return starting a new line so that a hop
// cannot hide ssh's "(USER@HOST) " prefix under the target's words.

#include "TerminalQuestion.h"

#include <QtTest>

class QuestionTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shown_data();
    void shown();
};

void QuestionTests::shown_data()
{
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("ssh's own") << QByteArray("qmtest@127.0.0.1's password: ") << QByteArray("qmtest@127.0.0.1's password: ");
    QTest::newRow("carriage return over the prefix")
        << QByteArray("(qmtest@jump) \rqmtest@127.0.0.1's password: ")
        << QByteArray("(qmtest@jump) \nqmtest@127.0.0.1's password: ");
    QTest::newRow("CR LF is one line end") << QByteArray("Welcome\r\nPassword: ") << QByteArray("Welcome\nPassword: ");
    QTest::newRow("escape sequences left out") << QByteArray("\x1b[2K\x1b]0;t\x07" "Code: ") << QByteArray("[2K]0;tCode: ");
    QTest::newRow("C1 controls left out") << QByteArray("a\xc2\x9b" "2Jb") << QByteArray("a2Jb");
    QTest::newRow("UTF-8 and tabs kept") << QByteArray("密码\t：") << QByteArray("密码\t：");
    QTest::newRow("DEL and NUL left out") << QByteArray("a\x7f" "b\0c", 5) << QByteArray("abc");
}

void QuestionTests::shown()
{
    QFETCH(QByteArray, question);
    const std::string text = TerminalQuestion::shown(std::string_view(question.constData(), std::size_t(question.size())));
    QTEST(QByteArray(text.data(), qsizetype(text.size())), "shown");
}

QTEST_GUILESS_MAIN(QuestionTests)
#include "QuestionTests.moc"
