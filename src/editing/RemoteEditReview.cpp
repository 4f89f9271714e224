#include "RemoteEditReview.h"

#include "FileDescriptor.h"
#include "GraphemeClusters.h"
#include "MyersDiff.h"

#include <QFile>
#include <QHash>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace RemoteEditReview {
namespace {

QString tooLarge() { return u"只支持编辑 2 MB 以内的文本文件。"_s; }
QString notLossless() { return u"只支持可无损读写的 UTF-8 文本文件。"_s; }

// A line of a text's UTF-8 bytes, without its line break.
struct Line {
    qsizetype start = 0;
    qsizetype length = 0;
};

QByteArrayView lineBytes(const QByteArray &text, const Line &line)
{
    return QByteArrayView(text).sliced(line.start, line.length);
}

// Lines end at CR LF, LF or a lone CR, as the editor breaks them. The
// empty text is one empty line, and a final break leaves an empty last
// line.
std::vector<Line> splitLines(const QByteArray &text)
{
    std::vector<Line> lines;
    const char *data = text.constData();
    const qsizetype size = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        if (data[i] != '\n' && data[i] != '\r')
            continue;
        lines.push_back({start, i - start});
        if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    lines.push_back({start, size - start});
    return lines;
}

QString shownLine(QByteArrayView bytes)
{
    // fromUtf8() would drop a U+FEFF that starts the line.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    bool longer = false;
    QString line = GraphemeClusters::prefix(QString(decoder.decode(bytes)), shownCharactersPerLine, &longer);
    if (longer)
        line += u'…';
    return line;
}

constexpr char byteOrderMark[] = "\xEF\xBB\xBF";

// The byte-order mark is no text of line 1. It draws as nothing, so where
// only one text has it (showsMark) the row names it: a change of it alone
// would show as two equal rows.
QString row(QChar mark, qsizetype index, QByteArrayView bytes, bool showsMark)
{
    QString prefix = QString(mark) + u' ' + QString::number(index + 1) + u"  "_s;
    if (index == 0 && bytes.startsWith(byteOrderMark)) {
        if (showsMark)
            prefix += u"[BOM]"_s;
        bytes = bytes.sliced(3);
    }
    return prefix + shownLine(bytes);
}

constexpr QChar minus = QChar(0x2212);

} // namespace

RemoteEditResult<QString> decode(const QByteArray &bytes)
{
    if (bytes.size() > maximumBytes)
        return std::unexpected(RemoteEditError::message(tooLarge()));
    if (bytes.contains('\0'))
        return std::unexpected(RemoteEditError::message(notLossless()));
    // The byte-order mark stays in the text, so the file comes back whole.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || text.toUtf8() != bytes)
        return std::unexpected(RemoteEditError::message(notLossless()));
    return text;
}

RemoteEditResult<QString> readSnapshot(const QString &path)
{
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file)
        return std::unexpected(RemoteEditError::systemFailure(u"无法读取下载的副本"_s, errno));
    const int fd = file.get();

    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (size < 0)
        return std::unexpected(RemoteEditError::systemFailure(u"无法读取下载的副本"_s, errno));
    if (size > maximumBytes)
        return std::unexpected(RemoteEditError::message(tooLarge()));
    if (::lseek(fd, 0, SEEK_SET) < 0)
        return std::unexpected(RemoteEditError::systemFailure(u"无法读取下载的副本"_s, errno));

    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < buffer.size()) {
        const qsizetype piece = std::min(readChunkBytes, buffer.size() - filled);
        const ssize_t got = ::read(fd, buffer.data() + filled, size_t(piece));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(RemoteEditError::systemFailure(u"无法读取下载的副本"_s, errno));
        }
        if (got == 0)
            return std::unexpected(RemoteEditError::message(u"远程文件未读取完整。"_s));
        filled += got;
    }
    return decode(buffer);
}

QString diff(const QString &oldText, const QString &newText)
{
    const QByteArray oldBytes = oldText.toUtf8();
    const QByteArray newBytes = newText.toUtf8();
    if (oldBytes == newBytes)
        return u"内容相同。"_s;
    const bool showsMark = oldBytes.startsWith(byteOrderMark) != newBytes.startsWith(byteOrderMark);

    const std::vector<Line> oldLines = splitLines(oldBytes);
    const std::vector<Line> newLines = splitLines(newBytes);
    const auto same = [&](qsizetype i, qsizetype j) {
        return lineBytes(oldBytes, oldLines[size_t(i)]) == lineBytes(newBytes, newLines[size_t(j)]);
    };
    qsizetype oldEnd = qsizetype(oldLines.size());
    qsizetype newEnd = qsizetype(newLines.size());
    qsizetype p = 0;
    while (p < oldEnd && p < newEnd && same(p, p))
        ++p;
    while (oldEnd > p && newEnd > p && same(oldEnd - 1, newEnd - 1)) {
        --oldEnd;
        --newEnd;
    }
    const qsizetype a = oldEnd - p;
    const qsizetype b = newEnd - p;
    if (a == 0 && b == 0)
        return u"文本相同，但换行符格式已变化。"_s;

    QStringList rows;
    if (a * b <= maximumDiffProduct && a + b <= maximumDiffSum) {
        // Lines numbered by content, so the search compares integers.
        QHash<QByteArrayView, int> numbers;
        const auto symbols = [&](const QByteArray &text, const std::vector<Line> &lines, qsizetype count) {
            std::vector<int> out;
            out.reserve(size_t(count));
            for (qsizetype i = p; i < p + count; ++i) {
                const QByteArrayView line = lineBytes(text, lines[size_t(i)]);
                auto found = numbers.constFind(line);
                if (found == numbers.constEnd())
                    found = numbers.insert(line, int(numbers.size()));
                out.push_back(found.value());
            }
            return out;
        };
        const std::vector<int> oldSymbols = symbols(oldBytes, oldLines, a);
        const std::vector<int> newSymbols = symbols(newBytes, newLines, b);
        const MyersDiff::Script script = MyersDiff::editScript(oldSymbols, newSymbols);
        const auto removed = [&](qsizetype i) { return bool(script.removed[size_t(i - p)]); };
        const auto inserted = [&](qsizetype j) { return bool(script.inserted[size_t(j - p)]); };
        const qsizetype changes = std::count(script.removed.begin(), script.removed.end(), true)
                                + std::count(script.inserted.begin(), script.inserted.end(), true);

        qsizetype i = p;
        qsizetype j = p;
        while (rows.size() < maximumRows) {
            if (i < oldEnd) {
                while (i < oldEnd && removed(i) && rows.size() < maximumRows) {
                    rows << row(minus, i, lineBytes(oldBytes, oldLines[size_t(i)]), showsMark);
                    ++i;
                }
                if (rows.size() >= maximumRows)
                    break;
            }
            if (i >= oldEnd && j >= newEnd)
                break;
            if (j < newEnd && inserted(j)) {
                rows << row(u'+', j, lineBytes(newBytes, newLines[size_t(j)]), showsMark);
                ++j;
            } else if (i < oldEnd && j < newEnd) {
                ++i;
                ++j;
            } else {
                break; // cannot happen with a consistent script
            }
        }
        if (rows.size() < changes)
            rows << u"… 其余变更未展开"_s;
        return rows.join(u'\n');
    }

    rows << u"较大变更：按整段显示（旧 "_s + QString::number(a) + u" 行 → 新 "_s + QString::number(b) + u" 行）。"_s;
    for (qsizetype i = p; i < p + std::min(a, blockLinesPerSide) && rows.size() < maximumRows; ++i)
        rows << row(minus, i, lineBytes(oldBytes, oldLines[size_t(i)]), showsMark);
    if (a > blockLinesPerSide)
        rows << u"… 其余旧行未展开"_s;
    for (qsizetype j = p; j < p + std::min(b, blockLinesPerSide) && rows.size() < maximumRows; ++j)
        rows << row(u'+', j, lineBytes(newBytes, newLines[size_t(j)]), showsMark);
    if (b > blockLinesPerSide)
        rows << u"… 其余新行未展开"_s;
    return rows.join(u'\n');
}

} // namespace RemoteEditReview
