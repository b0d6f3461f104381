/*
 * Collects plain text functions: times and numbers for display, text forms of points, rectangles
 * and maps, splitting and joining, comparing lists, and edit distance. They return their result
 * and leave the caller's arguments alone, except randomizeList, which shuffles in place. The
 * separator and transliteration tables are built on first use and only read afterwards. TimeToText
 * takes its decimal sign from the interface language, numToStr from the system. The parsers report
 * no errors: what does not fit is left out or gives an empty result.
 */
#include "core/text/TextHelper.h"

#include "core/language/LanguageContext.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// The system separator is read once: a locale change while running is not followed.
struct DecimalSeparators
{
    QString system;
    QString c;
    // Lets numToStr skip the replacement where the system writes a dot too.
    bool differ;
};

const DecimalSeparators& separators()
{
    static const DecimalSeparators s = [] {
        DecimalSeparators d;
        d.system = QLocale::system().decimalPoint();
        d.c = QLocale::c().decimalPoint();
        d.differ = d.system != d.c;
        return d;
    }();
    return s;
}

const QHash<QChar, QString>& translitTable()
{
    static const QHash<QChar, QString> table = [] {
        static const char16_t small[] = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя";
        static const char16_t capital[] = u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
        static const char* const latinSmall[] = {
            "a", "b", "v", "g", "d", "e", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o",
            "p", "r", "s", "t", "u", "f", "h", "ts", "ch", "sh", "sch", "", "y", "", "e",
            "yu", "ya"};
        // The minus 1 leaves out the zero that ends a string literal. A letter added to only one
        // of these two arrays stops the build; the capital letters are not checked and must keep
        // the same order, since one index reads all three.
        static_assert(std::size(latinSmall) == std::size(small) - 1);
        QHash<QChar, QString> t;
        for (size_t i = 0; i < std::size(latinSmall); ++i) {
            const QString latin = QString::fromLatin1(latinSmall[i]);
            t.insert(QChar(small[i]), latin);
            // Capital letters keep only their first Latin letter capital ("Щ" -> "Sch").
            QString upper = latin;
            // The hard and soft signs map to empty text, which has no first letter to raise.
            if (!upper.isEmpty())
                upper[0] = upper[0].toUpper();
            t.insert(QChar(capital[i]), upper);
        }
        return t;
    }();
    return table;
}

} // namespace

namespace TextHelper {

// An invalid dateTime stands for the current moment. The text has no colons, which Windows does
// not allow in file names, and it runs from year down to second with leading zeros, so names
// sorted as text are in order of time.
QString DateTimeFileString(QDateTime dateTime, bool withMilliseconds)
{
    if (!dateTime.isValid())
        dateTime = QDateTime::currentDateTime();
    return dateTime.toString(withMilliseconds ? QStringLiteral("yyyy.MM.dd-hh.mm.ss.zzz")
                                              : QStringLiteral("yyyy.MM.dd-hh.mm.ss"));
}

QString FileName(QString path)
{
    return QFileInfo(path).fileName();
}

QString FileExtension(QString path)
{
    // Only the part after the last dot counts: "a.tar.gz" gives "gz".
    return QFileInfo(path).suffix();
}

QString TimeToText(double seconds, bool withMilliseconds)
{
    // A moment before the start (a mark before a record's first sample) reads with its sign
    // in front, not inside the fraction.
    if (seconds < 0)
        return QLatin1Char('-') + TimeToText(-seconds, withMilliseconds);
    // For 3661.5 seconds whole is 3661, minutes 61 and hours 1, which reads "01:01:01", followed
    // by the decimal sign and "500" if milliseconds are wanted. Below one hour the hours are left
    // out.
    const qint64 whole = qint64(seconds);
    const qint64 minutes = whole / 60;
    const qint64 hours = minutes / 60;
    // A small allowance so that 1.001 s is not shown as 1.000 s by binary rounding.
    const int ms = int((seconds - double(whole)) * 1000.0 + 1e-6);
    QString text = zeroPad(int(minutes % 60), 2) + QLatin1Char(':') + zeroPad(int(whole % 60), 2);
    // The fraction reads with the interface language's decimal sign ("00:28,165" in
    // Russian), as the number fields and the other numbers beside these times do.
    if (withMilliseconds)
        text += LanguageContext::numberLocale().decimalPoint() + zeroPad(ms, 3);
    if (hours > 0)
        text.prepend(QString::number(hours).rightJustified(2, QLatin1Char('0')) + QLatin1Char(':'));
    return text;
}

QString numDecimalSeparator()
{
    return separators().system;
}

QString numToStr(double value, int precision, bool trimZeros)
{
    const DecimalSeparators& sep = separators();
    // A negative precision gives up to six significant digits, with an exponent for very large or
    // small values: 1234567 becomes "1.23457e+06".
    QString text = precision < 0 ? QString::number(value, 'g', 6)
                                 : QString::number(value, 'f', precision);
    // With three decimals, 2.5 goes from "2.500" to "2.5" and 3 from "3.000" to "3", without the
    // dot. Precision 0 is kept out, as its zeros belong to the whole number.
    if (trimZeros && precision > 0 && text.contains(QLatin1Char('.'))) {
        const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
        if (parts.size() == 2) {
            QString decimals = parts[1];
            while (decimals.endsWith(QLatin1Char('0')))
                decimals.chop(1);
            text = decimals.isEmpty() ? parts[0] : parts[0] + QLatin1Char('.') + decimals;
        }
    }
    // This comes last because the trimming above looks for a dot.
    if (sep.differ)
        text.replace(sep.c, sep.system);
    return text;
}

QString pad(const QString& text, QString padText, int width)
{
    if (text.size() >= width || padText.isEmpty())
        return text;
    // The count is the number of missing characters, so the result has exactly the given width
    // only if padText is a single character: "7" padded with "0" to 3 gives "007".
    return padText.repeated(width - text.size()) + text;
}

QString zeroPad(const QString& text, int width)
{
    return pad(text, QStringLiteral("0"), width);
}

QString zeroPad(int value, int width)
{
    return pad(QString::number(value), QStringLiteral("0"), width);
}

QString russianAgeSuffix(int years)
{
    // Widened before the sign is dropped, because the smallest int has no positive counterpart in
    // int.
    const qint64 n = std::llabs(qint64(years));
    const qint64 last = n % 10;
    const qint64 lastTwo = n > 10 ? n % 100 : 0;
    // The numbers 11 to 14 are exceptions within each hundred: 21 gives "год" and 22 "года", but
    // 11 and 112 give "лет".
    if (last == 1 && lastTwo != 11)
        return QStringLiteral("год");
    if (last >= 2 && last <= 4 && (lastTwo < 11 || lastTwo > 14))
        return QStringLiteral("года");
    return QStringLiteral("лет");
}

QString QListPointsToString(const QList<QPoint>& points)
{
    QString text;
    for (const QPoint& p : points)
        text += QString::number(p.x()) + QLatin1Char(',') + QString::number(p.y())
                + QLatin1Char(';');
    return text;
}

QList<QPoint> QListPointsFromString(QString text)
{
    QList<QPoint> points;
    // The shortest point, such as "1,2", has three characters.
    if (text.size() < 3)
        return points;
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part.size() < 3)
            continue;
        const QStringList xy = part.split(QLatin1Char(','), Qt::SkipEmptyParts);
        // A part without exactly two pieces is skipped, but a piece that is not a number counts as
        // 0: "5,x" gives the point (5, 0).
        if (xy.size() == 2)
            points.append(QPoint(xy[0].toInt(), xy[1].toInt()));
    }
    return points;
}

QString QRectToString(QRect rect)
{
    return QString::number(rect.x()) + QLatin1Char(';') + QString::number(rect.y())
           + QLatin1Char(';') + QString::number(rect.width()) + QLatin1Char(';')
           + QString::number(rect.height());
}

QRect QRectFromString(QString text)
{
    // Four single digits and three separators, "0;0;0;0", make seven characters, the least a
    // rectangle can have. Anything that does not split into four pieces gives a null QRect.
    if (text.size() < 7)
        return QRect();
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return QRect();
    return QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
}

QMap<QString, QVariant> ParseTextValueMap(QString text, QString itemSeparator,
                                          QString valueSeparator)
{
    QMap<QString, QVariant> map;
    const QStringList items = text.trimmed().split(itemSeparator, Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const QStringList pair = item.split(valueSeparator, Qt::SkipEmptyParts);
        // Pairs need a key and a value that are both not empty: with "=" as separator, "a=" and
        // "a=b=c" are both left out. Only the value is trimmed, and a repeated key keeps its last
        // value.
        if (pair.size() == 2)
            map.insert(pair[0], pair[1].trimmed());
    }
    return map;
}

QString StringifyTextValueMap(QMap<QString, QVariant> map, QString itemSeparator,
                              QString valueSeparator)
{
    QString text;
    // Pairs come out in key order, each followed by the item separator, the last one too;
    // ParseTextValueMap skips the empty piece this leaves.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text += it.key() + valueSeparator + it.value().toString() + itemSeparator;
    return text;
}

QString printLikeTable(QMap<QString, QString> map, QString separator)
{
    if (map.isEmpty())
        return QString();
    qsizetype widest = 0;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        widest = std::max(widest, it.key().size());
    QString text;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        text += it.key() + separator;
        const qsizetype used = it.key().size() + separator.size();
        // Lines the values up one column past the widest key. With a separator of one character
        // and a widest key of 5, the key "ab" uses 3 and gets 3 spaces, while the widest uses 6
        // and gets none.
        if (used <= widest)
            text += QString(widest - used + 1, QLatin1Char(' '));
        text += it.value() + QStringLiteral("\r\n");
    }
    return text.trimmed();
}

QString toJsonString(QJsonObject object, QJsonDocument::JsonFormat format)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(format));
}

Qt::SplitBehaviorFlags SkipEmptyParts()
{
    return Qt::SkipEmptyParts;
}

Qt::SplitBehaviorFlags KeepEmptyParts()
{
    return Qt::KeepEmptyParts;
}

QList<QString> splitAndTrim(QString text, QString separator)
{
    QList<QString> result;
    // Empty pieces are dropped only after trimming, since a piece of mere spaces is not empty yet:
    // "a, ,b" gives "a" and "b".
    const QStringList parts = text.trimmed().split(separator, Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        const QString trimmed = part.trimmed();
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

QList<QString> multisplit(QString text, QList<QString> separators, Qt::SplitBehavior behavior)
{
    return multisplit(QList<QString>{text}, separators, behavior);
}

QList<QString> multisplit(QList<QString> texts, QList<QString> separators,
                          Qt::SplitBehavior behavior)
{
    // Each separator splits the pieces left by the one before: "a,b;c" with "," and ";" becomes
    // "a" and "b;c", then "a", "b" and "c". With no separators the texts come back unchanged.
    for (const QString& separator : separators) {
        QList<QString> pieces;
        for (const QString& text : std::as_const(texts))
            pieces.append(text.split(separator, behavior));
        texts = pieces;
    }
    return texts;
}

QString join(const QList<QString>& items, QString separator, QString prefix, QString suffix)
{
    QString text;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += separator;
        text += prefix + items[i] + suffix;
    }
    return text;
}

QString trim(QString text, QChar c)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Two indexes close in from both ends and the text is cut once at the end. Comparing them
    // keeps a text made only of c from running past its bounds; it gives an empty string.
    while (from < to && text[from] == c)
        ++from;
    while (to > from && text[to - 1] == c)
        --to;
    return text.mid(from, to - from);
}

QString trim(QString text, QString piece)
{
    // Every text starts with the empty string, so the loop below would not end.
    if (piece.isEmpty())
        return text;
    while (text.startsWith(piece))
        text.remove(0, piece.size());
    while (text.endsWith(piece))
        text.chop(piece.size());
    return text;
}

QString textBetween(const QString& text, const QString& start, const QString& end,
                    Qt::CaseSensitivity cs)
{
    const qsizetype b = text.indexOf(start, 0, cs);
    if (b < 0)
        return QString();
    const qsizetype e = text.indexOf(end, b, cs);
    if (e <= b)
        return QString();
    // A negative length (end found inside the start marker) means "to the end".
    return text.mid(b + start.size(), e - b - start.size());
}

// Matches the bare opening tag only: for the tag "a", "<a>x</a>" gives "x", but an opening tag
// with attributes is not found. The content ends at the first closing tag of that name, even if
// such elements are nested.
QString XMLTagContent(const QString& text, const QString& tag, Qt::CaseSensitivity cs)
{
    return textBetween(text, QLatin1Char('<') + tag + QLatin1Char('>'),
                       QStringLiteral("</") + tag + QLatin1Char('>'), cs);
}

QString replaceAll(QString text, QList<QString> patterns, QString replacement,
                   Qt::CaseSensitivity cs)
{
    // The patterns are applied in turn, so a later one also acts on text that an earlier
    // replacement put in.
    for (const QString& pattern : patterns)
        text.replace(pattern, replacement, cs);
    return text;
}

QString replaceAllContinuous(QString text, QString pattern, QString replacement)
{
    if (pattern.isEmpty())
        return text;
    // Such a replacement puts the pattern back each time, so one pass has to do; repeating it
    // would not end.
    if (replacement.contains(pattern))
        return text.replace(pattern, replacement);
    // Repeats because a replacement can form the pattern anew: turning two spaces into one takes
    // four spaces to two, then to one.
    while (text.contains(pattern))
        text.replace(pattern, replacement);
    return text;
}

QString translit(QString text)
{
    const QHash<QChar, QString>& table = translitTable();
    QString result;
    result.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        // Characters outside the table, such as Latin letters and digits, pass through unchanged.
        const auto it = table.constFind(c);
        if (it == table.cend())
            result += c;
        else
            result += *it;
    }
    return result;
}

int caseInsensitiveIndex(const QList<QString>& list, const QString& text)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool listContainsAll(QList<QString> list, QList<QString> required)
{
    for (const QString& item : required) {
        if (!list.contains(item))
            return false;
    }
    return true;
}

bool listsMatch(QList<QString> a, QList<QString> b, bool ordered)
{
    if (a.size() != b.size())
        return false;
    if (!ordered) {
        // Sorting both copies makes the order irrelevant while repeats still count: "a", "a", "b"
        // does not match "a", "b", "b".
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
    }
    return a == b;
}

bool stringContainsListItem(QString text, QList<QString> items, Qt::CaseSensitivity cs)
{
    if (text.isEmpty())
        return false;
    for (const QString& item : items) {
        if (text.contains(item, cs))
            return true;
    }
    return false;
}

QList<QString> reverse(QList<QString> list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

QList<QString> sortListAccordingToMajor(QList<QString> list, const QList<QString>& major)
{
    QHash<QString, int> rank;
    // An item listed twice in major takes its later place.
    for (qsizetype i = 0; i < major.size(); ++i)
        rank.insert(major[i], int(i));
    // Items not in major rank last, and the stable sort keeps them in their former order: "x",
    // "b", "a", "y" with major "a", "b" gives "a", "b", "x", "y".
    std::stable_sort(list.begin(), list.end(), [&rank](const QString& a, const QString& b) {
        return rank.value(a, INT_MAX) < rank.value(b, INT_MAX);
    });
    return list;
}

QString randomString(const QList<QString>& list)
{
    if (list.isEmpty())
        return QString();
    if (list.size() == 1)
        return list.first();
    // The upper limit of bounded is exclusive, so the index stays below the list size.
    return list[QRandomGenerator::global()->bounded(int(list.size()))];
}

void randomizeList(QList<QString>& list)
{
    // A Fisher-Yates shuffle from the end: each place gets a random item from those up to and
    // including itself. Leaving out i itself would make it impossible for an item to keep its
    // place.
    for (qsizetype i = list.size() - 1; i >= 1; --i) {
        const int j = QRandomGenerator::global()->bounded(int(i + 1));
        list.swapItemsAt(i, j);
    }
}

int LevenshteinDistance(QString a, QString b)
{
    if (a.isEmpty())
        return int(b.size());
    if (b.isEmpty())
        return int(a.size());
    // A fixed table keeps this free of heap memory; it is what limits the prefixes to 99.
    constexpr int N = 100;
    int d[N][N];
    const int la = int(std::min<qsizetype>(a.size(), N - 1));
    const int lb = int(std::min<qsizetype>(b.size(), N - 1));
    // Cell d[i][j] holds the fewest edits that turn the first i characters of a into the first j
    // of b. The borders are filled first, as the table starts out unset and the other cells build
    // on them: against an empty prefix it takes i deletions or j insertions.
    for (int i = 0; i <= la; ++i)
        d[i][0] = i;
    for (int j = 0; j <= lb; ++j)
        d[0][j] = j;
    for (int i = 1; i <= la; ++i) {
        for (int j = 1; j <= lb; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            // The smallest of deleting, inserting, and replacing or keeping a character: "cat" to
            // "cart" gives 1.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
        }
    }
    return d[la][lb];
}

int LevenshteinDistanceNoMarksAndCases(QString a, QString b)
{
    const auto normalise = [](QString s) {
        // Marks go first because removing one between spaces leaves two spaces, which the next
        // step joins: "Yes - no!" becomes "yes no".
        for (const char* mark : {".", "!", ",", "?", "-"})
            s.remove(QLatin1String(mark));
        s.replace(QStringLiteral("  "), QStringLiteral(" "));
        return s.toLower().trimmed();
    };
    return LevenshteinDistance(normalise(a), normalise(b));
}

} // namespace TextHelper

QString boolify(bool value)
{
    return value ? QStringLiteral("1") : QStringLiteral("0");
}
