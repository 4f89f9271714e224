// How the askpass shows a question on the tab's terminal: the server's
// text as plain text, a carriage return starting a new line so that a hop
// cannot hide ssh's "(USER@HOST) " prefix under the target's words; and a
// hop's question on one line after its mark, which nothing the hop sends
// can push off that line.

#include "TerminalQuestion.h"

#include <QtTest>

class QuestionTests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shown_data();
    void shown();
    void markedLine_data();
    void markedLine();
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

void QuestionTests::markedLine_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<QByteArray>("question");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QByteArray>("line");
    const QByteArray hop = "ssh 配置添加的跳板在询问";
    const QByteArray marked = "\r\n\x1b[7m ssh 配置添加的跳板在询问 \x1b[0m ";
    QTest::newRow("forty line feeds before the target's words")
        << hop << "(qmtest@jump) " + QByteArray(40, '\n') + "qmtest@127.0.0.1's password: " << 120
        << marked + "(qmtest@jump) qmtest@127.0.0.1's password: ";
    QTest::newRow("carriage returns and tabs as one blank")
        << hop << QByteArray("\r\r(a@b) \rWelcome\r\n\t\tCode: ") << 120 << marked + "(a@b) Welcome Code: ";
    QTest::newRow("escape sequences left out, the mark's too")
        << QByteArray("x\x1b[0my") << QByteArray("\x1b[2J\x1b[HCode:") << 80
        << QByteArray("\r\n\x1b[7m x[0my \x1b[0m [2J[HCode: ");
    // Four rows of 11 columns (one kept free on each) less the mark and
    // two blanks: 39, of which "…" counts two.
    QTest::newRow("too long: its end after an ellipsis")
        << QByteArray("m") << QByteArray(200, 'A') + "Password: " << 12
        << QByteArray("\r\n\x1b[7m m \x1b[0m \xe2\x80\xa6") + QByteArray(28, 'A') + "Password: ";
    QTest::newRow("wide characters counted two columns")
        << QByteArray("m") << QByteArray("密码").repeated(30) << 20
        << QByteArray("\r\n\x1b[7m m \x1b[0m \xe2\x80\xa6") + QByteArray("密码").repeated(17) + " ";
}

void QuestionTests::markedLine()
{
    QFETCH(QByteArray, mark);
    QFETCH(QByteArray, question);
    QFETCH(int, columns);
    const std::string line = TerminalQuestion::markedLine(std::string_view(mark.constData(), std::size_t(mark.size())),
                                                          std::string_view(question.constData(), std::size_t(question.size())),
                                                          std::size_t(columns));
    QTEST(QByteArray(line.data(), qsizetype(line.size())), "line");
}

QTEST_GUILESS_MAIN(QuestionTests)
#include "QuestionTests.moc"
