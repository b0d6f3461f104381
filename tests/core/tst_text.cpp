/*
 * Pins the exact output of the TextHelper functions, mostly through tables of rows that give an
 * input and the expected result. Some tables store the input and the test method makes the call;
 * others call the helper while the table is built, and the test method only compares. Number
 * formatting depends on the system's decimal separator, so expected numbers go through
 * DecimalCommaChild, which also repeats two of the tests under a decimal-comma locale. The
 * remaining tests check round trips, random helpers and process-wide locale state directly.
 */
#include "support/DecimalCommaChild.h"
#include "support/TestMain.h"

#include "core/text/TextHelper.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

using namespace TextHelper;

// Qt Test pairs a slot with its table by name: padding_data() fills the rows, then padding() runs
// once for each row. Renaming one of the two without the other breaks the pair.
class TestText : public QObject
{
    Q_OBJECT
private slots:
    void dateTimeFileStringFormatsStamp_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<bool>("milliseconds");
        QTest::addColumn<QString>("expected");
        // The small values show the zero padding: month 3 becomes 03, minute 7 becomes 07 and 42
        // milliseconds become 042.
        const QDateTime t(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        QTest::newRow("with ms") << t << true << "2024.03.05-14.07.09.042";
        QTest::newRow("without ms") << t << false << "2024.03.05-14.07.09";
        QTest::newRow("24-hour clock")
            << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 7)) << true
            << "1999.12.31-23.59.58.007";
        // The stamp shows the value's own clock fields. On a machine outside UTC, a conversion to
        // local time would change the hour 03.
        QTest::newRow("own time zone")
            << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC) << false
            << "2024.01.02-03.04.05";
    }
    void dateTimeFileStringFormatsStamp()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(bool, milliseconds);
        QFETCH(QString, expected);
        QCOMPARE(DateTimeFileString(dateTime, milliseconds), expected);
    }

    void dateTimeFileStringOfInvalidIsNow()
    {
        // The clock moves between the calls, so the current time is bracketed with a second to
        // spare on either side.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const QString stamp = DateTimeFileString(QDateTime(), false);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d$)"))
                    .match(stamp).hasMatch());
        const QDateTime parsed = QDateTime::fromString(stamp, QStringLiteral("yyyy.MM.dd-hh.mm.ss"));
        // The stamp carries no milliseconds, so the lower bound drops its own as well:
        // 10:00:04.700 becomes 10:00:04.000.
        QVERIFY(parsed >= before.addMSecs(-before.time().msec()) && parsed <= after);
        // Without arguments the stamp has 23 characters, 19 for date and time plus a dot and three
        // digits, so milliseconds are on by default.
        QCOMPARE(DateTimeFileString().size(), 23);
    }

    void fileNameParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("extension");
        QTest::newRow("plain") << "C:/r/rec.edf" << "rec.edf" << "edf";
        // Just the part after the last dot is the extension, while the name keeps both suffixes.
        QTest::newRow("double suffix") << "/d/rec.edf.settings" << "rec.edf.settings" << "settings";
        QTest::newRow("no suffix") << "/d/rec" << "rec" << "";
        // The dot belongs to the folder, so the extension has to be looked for in the file name
        // and not in the whole path.
        QTest::newRow("folder with dot") << "/d.x/rec" << "rec" << "";
    }
    void fileNameParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, extension);
        QCOMPARE(FileName(path), name);
        QCOMPARE(FileExtension(path), extension);
    }

    void timeToText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("milliseconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << false << "00:00";
        QTest::newRow("ms") << 75.25 << true << "01:15.250";
        // The double nearest to 1.001 lies slightly below it, so cutting seconds * 1000 to an
        // integer could give 000 instead of 001.
        QTest::newRow("ms not rounded up") << 1.001 << true << "00:01.001";
        QTest::newRow("hours") << 3725.0 << false << "01:02:05";
        // 360000 / 3600 is 100: the hours neither wrap into days nor stop at two digits.
        QTest::newRow("hundred hours") << 360000.0 << false << "100:00:00";
        // Without milliseconds the fraction is cut, not rounded: 309.9 is 5 * 60 + 9.9 and shows
        // as 05:09, not 05:10.
        QTest::newRow("minutes and seconds") << 309.9 << false << "05:09";
        // A mark before a record's first sample.
        QTest::newRow("before the start, ms") << -0.534 << true << "-00:00.534";
        // Negative times are cut toward zero as well: 61.5 seconds are 1 minute and 1 second with
        // the sign in front. Rounding down would give -01:02.
        QTest::newRow("before the start") << -61.5 << false << "-01:01";
        QTest::newRow("an hour before, ms") << -3725.25 << true << "-01:02:05.250";
    }
    void timeToText()
    {
        QFETCH(double, seconds);
        QFETCH(bool, milliseconds);
        QFETCH(QString, expected);
        QCOMPARE(TimeToText(seconds, milliseconds), expected);
    }

    void numToStr_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<bool>("trimZeros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fixed") << 3.14159 << 2 << false << "3.14";
        QTest::newRow("fixed keeps zeros") << 2.5 << 3 << false << "2.500";
        QTest::newRow("trim decimals") << 2.5 << 3 << true << "2.5";
        // When all decimals are zeros, the separator goes with them: 2.000 becomes 2, not "2.".
        QTest::newRow("trim all decimals") << 2.0 << 3 << true << "2";
        QTest::newRow("no trim at precision 0") << 2.0 << 0 << true << "2";
        // Trimming stops at the separator. From 100.00 it takes the two decimals and leaves the
        // zeros of the integer part.
        QTest::newRow("integer zeros stay") << 100.0 << 2 << true << "100";
        // Rounding to two places gives -0.00, and trimming removes the decimals but not the sign.
        QTest::newRow("negative zero keeps sign") << -0.001 << 2 << true << "-0";
        QTest::newRow("general") << 0.5 << -1 << true << "0.5";
        // Precision -1 selects the general format with six significant digits. 1234567 needs seven
        // before the point, so it changes to an exponent and rounds to 1.23457e+06.
        QTest::newRow("general exponent") << 1234567.0 << -1 << false << "1.23457e+06";
        QTest::newRow("general small") << 0.000012345678 << -1 << false << "1.23457e-05";
        QTest::newRow("no group separator") << 1234567.891 << 1 << false << "1234567.9";
        QTest::newRow("negative") << -12.345 << 1 << false << "-12.3";
    }
    void numToStr()
    {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(bool, trimZeros);
        QFETCH(QString, expected);
        // The rows are written with a dot and converted to the system's separator here, which lets
        // the same table serve a decimal-comma locale. The TextHelper:: prefix is needed because
        // the bare name would find this test method.
        QCOMPARE(TextHelper::numToStr(value, precision, trimZeros), DecimalCommaChild::withSystemSeparator(expected));
    }

    void numDecimalSeparatorFollowsSystemLocale()
    {
        QCOMPARE(numDecimalSeparator(), QString(QLocale::system().decimalPoint()));
        // In the decimal-comma run the first check alone would also pass if the locale had stayed
        // on a dot, so the comma is checked by itself.
        if (DecimalCommaChild::active())
            QCOMPARE(numDecimalSeparator(), QStringLiteral(","));
    }

    void numToStrIgnoresDefaultLocale()
    {
        // Only the system locale counts: a program-wide default locale must not leak in.
        const QLocale old;
        // Russian writes a decimal comma, so a helper that used the default locale would give 1,25
        // on a system with a decimal dot.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        const QString text = TextHelper::numToStr(1.25, 2);
        // The old locale is restored before the comparison because a failed QCOMPARE returns at
        // once and would leave the Russian default to later tests.
        QLocale::setDefault(old);
        QCOMPARE(text, DecimalCommaChild::withSystemSeparator(QStringLiteral("1.25")));
    }

    void numToStrUnderDecimalCommaLocale()
    {
        // Fails early if this test is itself started in the decimal-comma run, so one such run
        // cannot start another.
        QVERIFY(!DecimalCommaChild::active());
        QString log;
        // The strings are names of slots in this class, so renaming either slot means changing it
        // here too.
        const bool passed = DecimalCommaChild::run(
            {QStringLiteral("numToStr"), QStringLiteral("numDecimalSeparatorFollowsSystemLocale")},
            &log);
        // The log is the only trace of which check failed in the other run, so it becomes the
        // failure message.
        QVERIFY2(passed, qPrintable(log));
    }

    void padding_data()
    {
        // The helpers run while the rows are added. This lets calls with different signatures
        // share one table of ready results.
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zeroPad number") << zeroPad(7, 3) << "007";
        // The width is a minimum: a longer number is never cut.
        QTest::newRow("zeroPad wide number") << zeroPad(1234, 3) << "1234";
        // The number is turned into text first. "-5" has two characters, so two zeros go in front
        // of the minus sign.
        QTest::newRow("zeroPad minus is a character") << zeroPad(-5, 4) << "00-5";
        QTest::newRow("zeroPad text") << zeroPad(QStringLiteral("ab"), 4) << "00ab";
        // One whole copy of the pad text is added for each missing character: 3 - 1 = 2 copies of
        // "ab". The result may therefore be longer than the width, here 5 characters.
        QTest::newRow("long pad repeats") << pad(QStringLiteral("5"), QStringLiteral("ab"), 3) << "abab5";
        QTest::newRow("empty pad") << pad(QStringLiteral("5"), QString(), 3) << "5";
        QTest::newRow("negative width") << pad(QStringLiteral("5"), QStringLiteral("0"), -2) << "5";
        QTest::newRow("boolify true") << boolify(true) << "1";
        QTest::newRow("boolify false") << boolify(false) << "0";
    }
    void padding()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void russianAgeSuffix_data()
    {
        QTest::addColumn<int>("years");
        QTest::addColumn<QString>("expected");
        const QString god = QStringLiteral("год");
        const QString goda = QStringLiteral("года");
        const QString let = QStringLiteral("лет");
        // The last digit decides, 1 for год and 2 to 4 for года, except that last two digits of 11
        // to 14 take лет. So 111 and 112 take лет, but 122 takes года. Negative ages follow their
        // magnitude. INT_MIN has no positive int counterpart, so a plain negation would overflow;
        // its last digit is 8, which gives лет.
        const QList<std::pair<int, QString>> cases = {
            {0, let}, {1, god}, {2, goda}, {4, goda}, {5, let}, {11, let}, {12, let},
            {14, let}, {20, let}, {21, god}, {22, goda}, {25, let}, {101, god}, {111, let},
            {112, let}, {122, goda}, {-3, goda}, {-21, god}, {INT_MIN, let}};
        for (const auto& [years, word] : cases)
            QTest::addRow("%d", years) << years << word;
    }
    void russianAgeSuffix()
    {
        QFETCH(int, years);
        QFETCH(QString, expected);
        QCOMPARE(TextHelper::russianAgeSuffix(years), expected);
    }

    void pointsFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<QPoint>>("expected");
        const QList<QPoint> two{QPoint(10, 20), QPoint(-3, 4)};
        QTest::newRow("closing separator") << "10,20;-3,4;" << two;
        QTest::newRow("no closing separator") << "10,20;-3,4" << two;
        // A group must hold exactly two numbers. A bad group is dropped by itself and the groups
        // after it are still read.
        QTest::newRow("three numbers skipped") << "1,2,3;5,6" << QList<QPoint>{QPoint(5, 6)};
        QTest::newRow("single") << "1,2" << QList<QPoint>{QPoint(1, 2)};
        QTest::newRow("too short") << "1," << QList<QPoint>{};
        QTest::newRow("empty") << "" << QList<QPoint>{};
        // Three cases meet here: an unreadable number becomes 0, the empty group between the
        // semicolons adds no point, and reading goes on after both.
        QTest::newRow("not a number reads 0") << "x,5;;7,y" << QList<QPoint>{QPoint(0, 5), QPoint(7, 0)};
    }
    void pointsFromString()
    {
        QFETCH(QString, text);
        QFETCH(QList<QPoint>, expected);
        QCOMPARE(QListPointsFromString(text), expected);
    }

    void pointsAndRectRoundTrip()
    {
        const QList<QPoint> points{QPoint(10, 20), QPoint(-3, 4), QPoint(0, -70000)};
        // Every point is closed by a semicolon, the last one too, and the reader accepts that. An
        // empty list therefore gives an empty text.
        QCOMPARE(QListPointsToString(points), QStringLiteral("10,20;-3,4;0,-70000;"));
        QCOMPARE(QListPointsFromString(QListPointsToString(points)), points);
        QCOMPARE(QListPointsToString({}), QString());

        const QRect rect(10, 20, 300, 200);
        // The last two numbers are width and height, not the right and bottom edges: for this
        // rectangle QRect::right() is 309, while the text holds 300.
        QCOMPARE(QRectToString(rect), QStringLiteral("10;20;300;200"));
        QCOMPARE(QRectFromString(QRectToString(rect)), rect);
        const QRect negative(-5, -6, 7, 8);
        QCOMPARE(QRectFromString(QRectToString(negative)), negative);
    }

    void rectFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("three pieces") << "1;2;3" << QRect();
        QTest::newRow("five pieces") << "1;2;3;4;5" << QRect();
        // The closing semicolon adds no piece, so this counts as three pieces, and anything but
        // four gives a default QRect.
        QTest::newRow("too short") << "1;2;3;" << QRect();
        // An unreadable piece does not reject the text. It reads as 0, here as the width.
        QTest::newRow("not a number") << "1;2;x;4" << QRect(1, 2, 0, 4);
        // Empty pieces are dropped before the count, which turns five pieces into the four that
        // are needed.
        QTest::newRow("empty pieces skipped") << "1;;2;3;4" << QRect(1, 2, 3, 4);
    }
    void rectFromString()
    {
        QFETCH(QString, text);
        QFETCH(QRect, expected);
        QCOMPARE(QRectFromString(text), expected);
    }

    void parseTextValueMap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("valueSeparator");
        QTest::addColumn<QVariantMap>("expected");
        // The second entry keeps the blanks in its key " b ", so a lookup of "b" would miss it.
        // The last entry has no separator and is left out.
        QTest::newRow("keys untrimmed, values trimmed")
            << "a=1; b = 2 ;c" << "=" << QVariantMap{{"a", "1"}, {" b ", "2"}};
        QTest::newRow("empty") << "" << "=" << QVariantMap{};
        // An entry must split into exactly two pieces, so a value that contains the separator
        // loses the whole entry.
        QTest::newRow("three pieces ignored") << "k=v=w;x=y" << "=" << QVariantMap{{"x", "y"}};
        QTest::newRow("empty value ignored") << "d=;e=5" << "=" << QVariantMap{{"e", "5"}};
        QTest::newRow("later wins") << "a=1;a=2" << "=" << QVariantMap{{"a", "2"}};
        // The capital X splits "aXb" but not "cxd", which then has no value and is left out.
        QTest::newRow("case-sensitive separator") << "aXb;cxd" << "X" << QVariantMap{{"a", "b"}};
    }
    void parseTextValueMap()
    {
        QFETCH(QString, text);
        QFETCH(QString, valueSeparator);
        QFETCH(QVariantMap, expected);
        QCOMPARE(ParseTextValueMap(text, QStringLiteral(";"), valueSeparator), expected);
    }

    void stringifyTextValueMapRoundTrip()
    {
        // QVariantMap sorts by key, so the text starts with a although b is listed first. The
        // integer 1 is written as text and comes back as the string "1".
        const QVariantMap map{{"b", "x"}, {"a", 1}, {"e", ""}};
        const QString text = StringifyTextValueMap(map, ";", "=");
        QCOMPARE(text, QStringLiteral("a=1;b=x;e=;"));
        QCOMPARE(StringifyTextValueMap({}, ";", "="), QString());
        // Entries with an empty value text are lost on the way back.
        QCOMPARE(ParseTextValueMap(text, ";", "="), (QVariantMap{{"a", "1"}, {"b", "x"}}));
    }

    void printLikeTableAlignsValues()
    {
        const QMap<QString, QString> map{{"a", "1"}, {"bbb", "2"}};
        QCOMPARE(printLikeTable(map, ":"), QStringLiteral("a:  1\r\nbbb:2"));
        QCOMPARE(printLikeTable({}, ":"), QString());
        // Blanks fill key plus separator up to the longest key's length plus one, here 4 + 1 = 5.
        // "ab = " already has 5 characters and gets none, "c = " has 4 and gets one, and "abcd = "
        // is past the width. Above, with ":", the width is 4, so "a:" gets two.
        const QMap<QString, QString> wide{{"ab", "x"}, {"abcd", "y"}, {"c", "z"}};
        QCOMPARE(printLikeTable(wide, " = "),
                 QStringLiteral("ab = x\r\nabcd = y\r\nc =  z"));
    }

    void toJsonStringFormats()
    {
        const QJsonObject o{{"a", 1}, {"t", QStringLiteral("Жук")}};
        // The Cyrillic word shows that the UTF-8 bytes of the JSON are decoded as such and that
        // the letters are not written as escapes.
        QCOMPARE(toJsonString(o, QJsonDocument::Compact), QStringLiteral("{\"a\":1,\"t\":\"Жук\"}"));
        QVERIFY(toJsonString(o, QJsonDocument::Indented).contains(QLatin1Char('\n')));
    }

    void splitting_data()
    {
        QTest::addColumn<QStringList>("result");
        QTest::addColumn<QStringList>("expected");
        // Pieces are trimmed before the empty ones are dropped, so the single blank between the
        // commas disappears as well.
        QTest::newRow("splitAndTrim drops empty")
            << splitAndTrim(" a , ,b ", ",") << QStringList{"a", "b"};
        // The carriage return left from a Windows line end is whitespace, so it does not turn into
        // a third column.
        QTest::newRow("splitAndTrim header with CR")
            << splitAndTrim("time;Alpha;\r", ";") << QStringList{"time", "Alpha"};
        QTest::newRow("splitAndTrim empty") << splitAndTrim("", ";") << QStringList{};
        QTest::newRow("multisplit skip")
            << multisplit("a,b;c", QStringList{",", ";"}, Qt::SkipEmptyParts)
            << QStringList{"a", "b", "c"};
        // The empty text between the two adjacent separators is a piece of its own when empty
        // parts are kept.
        QTest::newRow("multisplit keep")
            << multisplit("a,;b", QStringList{",", ";"}, Qt::KeepEmptyParts)
            << QStringList{"a", "", "b"};
        QTest::newRow("multisplit no separators")
            << multisplit(QStringList{"a,b", "c"}, QStringList{}, Qt::SkipEmptyParts)
            << QStringList{"a,b", "c"};
        // Every separator is applied to every item, and the pieces form one flat list in their
        // original order.
        QTest::newRow("multisplit list")
            << multisplit(QStringList{"a b", "c,d"}, QStringList{" ", ","}, Qt::SkipEmptyParts)
            << QStringList{"a", "b", "c", "d"};
        QTest::newRow("reverse") << TextHelper::reverse({"a", "b", "c"}) << QStringList{"c", "b", "a"};
        // Items follow the order of the second list, and x, which is not in it, goes to the end.
        QTest::newRow("sort by major")
            << sortListAccordingToMajor({"c", "x", "a", "b"}, {"a", "b", "c"})
            << QStringList{"a", "b", "c", "x"};
        // For a repeated entry the last position counts: a stands at 0 and 2 and takes 2, which
        // puts it after b at 1.
        QTest::newRow("sort by last rank of repeated major")
            << sortListAccordingToMajor({"a", "b"}, {"a", "b", "a"}) << QStringList{"b", "a"};
    }
    void splitting()
    {
        QFETCH(QStringList, result);
        QFETCH(QStringList, expected);
        QCOMPARE(result, expected);
    }

    void joinAndTrim_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        QTest::newRow("join") << join({"a", "b"}, ", ", "[", "]") << "[a], [b]";
        QTest::newRow("join one") << join({"a"}, ", ") << "a";
        // Prefix and suffix belong to the items, so an empty list gives no brackets.
        QTest::newRow("join empty") << join({}, ", ", "[", "]") << "";
        QTest::newRow("trim char") << trim("--a-b--", QChar('-')) << "a-b";
        QTest::newRow("trim char all") << trim("aaa", QChar('a')) << "";
        QTest::newRow("trim char empty") << trim("", QChar('a')) << "";
        // Whole copies are removed from both ends, two in front and one behind, until the text no
        // longer starts or ends with one.
        QTest::newRow("trim piece") << trim("ababxab", QStringLiteral("ab")) << "x";
        QTest::newRow("trim piece all") << trim("abab", QStringLiteral("ab")) << "";
        // Every text starts with the empty string, so removing it repeatedly would never end; the
        // text has to come back unchanged.
        QTest::newRow("trim empty piece") << trim("abc", QString()) << "abc";
    }
    void joinAndTrim()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void textBetween_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<bool>("ignoreCase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("serial") << "device (A12) ok" << "(" << ")" << false << "A12";
        QTest::newRow("start at 0") << "<b>x</b>" << "<b>" << "</b>" << false << "x";
        QTest::newRow("no start") << "abc" << "(" << ")" << false << "";
        QTest::newRow("no end") << "a(bc" << "(" << ")" << false << "";
        // With the same marker on both sides the result is empty and not hi, so quoted text cannot
        // be taken out this way.
        QTest::newRow("same marker") << "say \"hi\"" << "\"" << "\"" << false << "";
        // The only ">" is the last character of the start marker itself. The result is the rest of
        // the text, unlike the "no end" row, which gives an empty one.
        QTest::newRow("end inside start") << "<a>xyz" << "<a>" << ">" << false << "xyz";
        QTest::newRow("end before start ignored") << ")a(b)" << "(" << ")" << false << "b";
        QTest::newRow("case-sensitive miss") << "<B>x</B>" << "<b>" << "</b>" << false << "";
        QTest::newRow("case ignored") << "<B>x</b>" << "<b>" << "</B>" << true << "x";
        // An empty result does not tell a missing marker from markers with nothing between them.
        QTest::newRow("empty between") << "()" << "(" << ")" << false << "";
    }
    void textBetween()
    {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(bool, ignoreCase);
        QFETCH(QString, expected);
        QCOMPARE(TextHelper::textBetween(text, start, end,
                                         ignoreCase ? Qt::CaseInsensitive : Qt::CaseSensitive),
                 expected);
    }

    void xmlTagContent()
    {
        QCOMPARE(XMLTagContent("<Subject>S-07</subject>", "Subject", Qt::CaseInsensitive),
                 QStringLiteral("S-07"));
        // The opening tag matches but the closing one differs in case, and without a closing tag
        // there is no content.
        QCOMPARE(XMLTagContent("<Subject>S-07</subject>", "Subject", Qt::CaseSensitive), QString());
        QCOMPARE(XMLTagContent("<a><n>1</n><n>2</n></a>", "n"), QStringLiteral("1"));
        // The tag must read exactly <n>, so one with attributes is not found.
        QCOMPARE(XMLTagContent("<n id=\"3\">1</n>", "n"), QString());
        // The content is returned raw, and decoding entities is left to the caller.
        QCOMPARE(XMLTagContent("<n>a &amp; b</n>", "n"), QStringLiteral("a &amp; b"));
    }

    void replacement_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("expected");
        // Each pattern works on the result of the one before: abc becomes xbc, in which "xb" now
        // matches and gives xc. Another order would give another result.
        QTest::newRow("replaceAll in order")
            << replaceAll("abc", {"a", "xb"}, "x") << "xc";
        QTest::newRow("replaceAll case ignored")
            << replaceAll("aAbB", {"a", "b"}, "-", Qt::CaseInsensitive) << "----";
        // The replacement is repeated until the pattern is gone: five blanks become three, then
        // two, then one. A single pass would stop at three.
        QTest::newRow("continuous blanks")
            << replaceAllContinuous("a     b  c", "  ", " ") << "a b c";
        QTest::newRow("continuous shrinking")
            << replaceAllContinuous("aaaab", "aa", "a") << "ab";
        QTest::newRow("continuous empty pattern")
            << replaceAllContinuous("abc", "", "x") << "abc";
        // The replacement contains the pattern, so repeating until it is gone would never end. One
        // pass is made and no more.
        QTest::newRow("continuous replacement holds pattern")
            << replaceAllContinuous("a b", " ", "  ") << "a  b";
        QTest::newRow("translit phrase") << translit("Жёлтый щит") << "Zheltyy schit";
        QTest::newRow("translit signs removed") << translit("объект") << "obekt";
        // A capital letter that maps to several Latin ones raises just the first, even inside a
        // word in capitals.
        QTest::newRow("translit capitals") << translit("ЩУКА Юрий") << "SchUKA Yuriy";
        QTest::newRow("translit others untouched") << translit("їжак ґ 12-A") << "їzhak ґ 12-A";
        // The result cannot be turned back: е, ё and э all become e, й and ы both become y, and
        // the hard and soft signs vanish.
        QTest::newRow("translit alphabet")
            << translit("абвгдеёжзийклмнопрстуфхцчшщъыьэюя")
            << "abvgdeezhziyklmnoprstufhtschshschyeyuya";
        QTest::newRow("translit capital alphabet")
            << translit("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ")
            << "ABVGDEEZhZIYKLMNOPRSTUFHTsChShSchYEYuYa";
    }
    void replacement()
    {
        QFETCH(QString, result);
        QFETCH(QString, expected);
        QCOMPARE(result, expected);
    }

    void listPredicates_data()
    {
        QTest::addColumn<bool>("result");
        QTest::addColumn<bool>("expected");
        QTest::newRow("containsAll") << listContainsAll({"a", "b", "c"}, {"c", "a"}) << true;
        QTest::newRow("containsAll missing") << listContainsAll({"a"}, {"a", "b"}) << false;
        QTest::newRow("containsAll case") << listContainsAll({"A"}, {"a"}) << false;
        // With nothing required there is nothing to miss, so two empty lists give true.
        QTest::newRow("containsAll empty required") << listContainsAll({}, {}) << true;
        QTest::newRow("match ordered") << listsMatch({"a", "b"}, {"a", "b"}, true) << true;
        QTest::newRow("match ordered swapped") << listsMatch({"a", "b"}, {"b", "a"}, true) << false;
        QTest::newRow("match multiset") << listsMatch({"a", "b", "a"}, {"a", "a", "b"}, false) << true;
        // Both lists have three items and the same distinct values, but a occurs twice in one and
        // once in the other. Comparing sizes or sets would not be enough.
        QTest::newRow("match multiset counts") << listsMatch({"a", "b", "a"}, {"a", "b", "b"}, false) << false;
        QTest::newRow("match empty ordered") << listsMatch({}, {}, true) << true;
        QTest::newRow("match empty unordered") << listsMatch({}, {}, false) << true;
        QTest::newRow("match lengths") << listsMatch({"a"}, {"a", "a"}, false) << false;
        QTest::newRow("contains item") << stringContainsListItem("alpha", {"x", "ph"}) << true;
        QTest::newRow("contains item case") << stringContainsListItem("ALPHA", {"ph"}) << false;
        QTest::newRow("contains item case ignored")
            << stringContainsListItem("ALPHA", {"ph"}, Qt::CaseInsensitive) << true;
        // An empty text never matches, not even an empty item, although any other text contains
        // the empty item, as the next row shows.
        QTest::newRow("empty text") << stringContainsListItem("", {""}) << false;
        QTest::newRow("empty item") << stringContainsListItem("abc", {""}) << true;
    }
    void listPredicates()
    {
        QFETCH(bool, result);
        QFETCH(bool, expected);
        QCOMPARE(result, expected);
    }

    void caseInsensitiveIndex()
    {
        // The exact spelling stands at 2, but the first match without regard to case wins, which
        // is "beta" at 1.
        QCOMPARE(TextHelper::caseInsensitiveIndex({"Alpha", "beta", "BETA"}, "BETA"), 1);
        QCOMPARE(TextHelper::caseInsensitiveIndex({}, "a"), -1);
        QCOMPARE(TextHelper::caseInsensitiveIndex({"a"}, "b"), -1);
    }

    void randomHelpers()
    {
        QCOMPARE(randomString({}), QString());
        QCOMPARE(randomString({"only"}), QStringLiteral("only"));
        const QStringList pool{"a", "b", "c"};
        QSet<QString> drawn;
        // With even draws, the chance that 200 of them miss one of three values is far below one
        // in 10^30, so a failure points to the helper and not to luck.
        for (int i = 0; i < 200; ++i)
            drawn.insert(randomString(pool));
        QCOMPARE(drawn, (QSet<QString>{"a", "b", "c"}));

        QStringList items;
        for (int i = 0; i < 20; ++i)
            items.append(QString::number(i));
        // A fair shuffle may return the original order, so one changed round out of ten is enough.
        // The items themselves must survive every round.
        bool moved = false;
        for (int round = 0; round < 10; ++round) {
            QStringList shuffled = items;
            randomizeList(shuffled);
            QVERIFY(listsMatch(shuffled, items, false));
            moved = moved || shuffled != items;
        }
        QVERIFY(moved);
        QStringList empty;
        randomizeList(empty);
        QVERIFY(empty.isEmpty());
    }

    void levenshtein_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("normalised");
        // Longer than the 99 characters that are compared, so the rows below can show where the
        // comparison stops.
        const QString x150(150, QLatin1Char('x'));
        QTest::newRow("empty") << "" << "abc" << 3 << 3;
        QTest::newRow("both empty") << "" << "" << 0 << 0;
        QTest::newRow("flaw lawn") << "flaw" << "lawn" << 2 << 2;
        QTest::newRow("kitten sitting") << "kitten" << "sitting" << 3 << 3;
        // The four edits are H, the comma, W and the exclamation mark; the normalised form ignores
        // all of them.
        QTest::newRow("marks and case") << "Hello, World!" << "hello world" << 4 << 0;
        // Normalising replaces double blanks in a single pass, so three blanks become two and one
        // edit is left.
        QTest::newRow("double blank once") << "a   b" << "a b" << 2 << 1;
        QTest::newRow("case counts") << "A" << "a" << 1 << 0;
        // The texts differ from index 120 on, past the compared part, so they count as equal.
        QTest::newRow("differ after 99") << x150 << QString(x150).replace(120, 30, QString(30, 'y'))
                                         << 0 << 0;
        // Against an empty text the full length is returned, 150 and not 99, so this case is
        // settled before the texts are cut.
        QTest::newRow("long against empty") << x150 << "" << 150 << 150;
        // The long text is cut to 99 characters, one of which matches, and 98 are left to delete.
        QTest::newRow("prefix 99") << x150 << "x" << 98 << 98;
    }
    void levenshtein()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, distance);
        QFETCH(int, normalised);
        QCOMPARE(LevenshteinDistance(a, b), distance);
        // The swapped call puts the empty and the over-long text in the other argument too, where
        // they must be handled alike.
        QCOMPARE(LevenshteinDistance(b, a), distance);
        QCOMPARE(LevenshteinDistanceNoMarksAndCases(a, b), normalised);
    }

    void splitBehaviourFlags()
    {
        // These are the values of Qt's own split flags, where skipping is 1 and keeping is 0.
        QCOMPARE(int(SkipEmptyParts()), 1);
        QCOMPARE(int(KeepEmptyParts()), 0);
    }
};

// Q_OBJECT stands in a source file here, so the moc code is included below, after the full class
// it refers to.
TARVEX_TEST_MAIN(TestText)
#include "tst_text.moc"
