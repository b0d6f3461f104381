#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <string_view>

#include "files/export/FileNames.h"
#include "support/TestMain.h"

class TestFileNames : public QObject
{
    Q_OBJECT

private slots:
    // Names from record data are cut so that name and extension fit the 255 bytes a file
    // system allows, between whole characters.
    void capsNamesInBytesBetweenWholeCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("expected");

        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");      // 4 bytes, 2 units
        const QString cjk = QString::fromUtf8("\xE6\xBC\xA2");            // 3 bytes, 1 unit
        const QString accented = QStringLiteral("e") + QChar(0x0301);     // 3 bytes, 2 units
        QTest::newRow("short name kept") << QStringLiteral("Session 1") << QStringLiteral(".xlsx")
                                         << QStringLiteral("Session 1");
        QTest::newRow("ascii") << QString(300, 'a') << QStringLiteral(".xlsx")
                               << QString(250, 'a');
        QTest::newRow("cjk title of 120 characters")
            << cjk.repeated(120) << QStringLiteral(".xlsx") << cjk.repeated(83);
        QTest::newRow("emoji across the cut")
            << QString(248, 'a') + smile + "b" << QStringLiteral(".xlsx") << QString(248, 'a');
        QTest::newRow("emoji ending at the cut")
            << QString(246, 'a') + smile + "b" << QStringLiteral(".xlsx")
            << QString(246, 'a') + smile;
        QTest::newRow("accent stays with its letter")
            << QString(248, 'a') + accented + "b" << QStringLiteral(".xlsx") << QString(248, 'a');
        QTest::newRow("dot left at the cut goes")
            << QString(249, 'a') + "." + QString(20, 'b') << QStringLiteral(".xlsx")
            << QString(249, 'a');
        QTest::newRow("companion ending")
            << cjk.repeated(120) << QStringLiteral("-acc.bdf") << cjk.repeated(82);
    }

    void capsNamesInBytesBetweenWholeCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, extension);
        QFETCH(QString, expected);
        const QString name =
            FileNames::SafeComponent(text, QStringLiteral("record"), extension.toUtf8().size());
        QCOMPARE(name, expected);
        QVERIFY(QStringView(name).isValidUtf16());
        QVERIFY((name + extension).toUtf8().size() <= FileNames::MaximumBytes);

        QTemporaryDir dir;
        QFile file(dir.filePath(name + extension));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    // Control characters become "_", invisible format characters go, whatever plane they
    // are in; characters made of two UTF-16 units stay whole.
    void replacesControlAndDropsFormatCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
        QTest::newRow("tab") << "a\tb" << "a_b";
        QTest::newRow("next line") << QString("a%1b").arg(QChar(0x0085)) << "a_b";
        QTest::newRow("C1 control") << QString("a%1b").arg(QChar(0x009B)) << "a_b";
        QTest::newRow("line separator") << QString("a%1b").arg(QChar(0x2028)) << "a_b";
        QTest::newRow("right-to-left override")
            << QString("a%1gpj.exe").arg(QChar(0x202E)) << "agpj.exe";
        QTest::newRow("zero-width space") << QString("a%1b").arg(QChar(0x200B)) << "ab";
        QTest::newRow("byte order mark") << QString("%1ab").arg(QChar(0xFEFF)) << "ab";
        QTest::newRow("language tag") << "a" + QString::fromUcs4(U"\U000E0001") + "b" << "ab";
        QTest::newRow("unpaired surrogate") << QString("a%1b").arg(QChar(0xD800)) << "a_b";
        QTest::newRow("emoji kept") << "a" + smile + "b" << "a" + smile + "b";
        QTest::newRow("only format characters")
            << QString(3, QChar(0x200B)) << "record";
        // Joiners shape the letters of Persian, Indic and other scripts: inside a word
        // they stay, elsewhere they go.
        const QString zwnj(QChar(0x200C));
        const QString zwj(QChar(0x200D));
        const QString persian = QString::fromUtf8("\xD9\x85\xDB\x8C") + zwnj
                                + QString::fromUtf8("\xD8\xAE\xD9\x88\xD8\xA7\xD9\x87\xD9\x85");
        QTest::newRow("non-joiner inside a Persian word") << persian << persian;
        const QString devanagari =
            QString::fromUtf8("\xE0\xA4\x95\xE0\xA5\x8D") + zwj + QString::fromUtf8("\xE0\xA4\xB7");
        QTest::newRow("joiner after a virama") << devanagari << devanagari;
        QTest::newRow("joiner at the start") << zwj + "ab" << "ab";
        QTest::newRow("non-joiner at the end") << "ab" + zwnj << "ab";
        QTest::newRow("joiner beside a blank") << "a " + zwj + "b" << "a b";
        // Inside an emoji sequence the joiner makes one picture of its parts, and the tags
        // of a subdivision flag name the flag; tag characters elsewhere hide text and go.
        QTest::newRow("joiner between emoji") << smile + zwj + smile << smile + zwj + smile;
        const auto u = [](std::u32string_view text) {
            return QString::fromUcs4(text.data(), qsizetype(text.size()));
        };
        const QString family = u(U"\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("family") << "a" + family + "b" << "a" + family + "b";
        const QString rainbow = u(U"\U0001F3F3\uFE0F\u200D\U0001F308");
        QTest::newRow("rainbow flag") << rainbow << rainbow;
        const QString coder = u(U"\U0001F469\U0001F3FD\u200D\U0001F4BB");
        QTest::newRow("skin tone and joiner") << coder + " 2" << coder + " 2";
        const QString flag = u(U"\U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063"
                               U"\U000E0074\U000E007F");
        QTest::newRow("subdivision flag") << "Team " + flag << "Team " + flag;
        QTest::newRow("two subdivision flags") << flag + flag << flag + flag;
        QTest::newRow("flag tags without their end")
            << u(U"\U0001F3F4\U000E0067\U000E0062x") << u(U"\U0001F3F4x");
        QTest::newRow("flag with the end tag alone")
            << u(U"\U0001F3F4\U000E007F") << u(U"\U0001F3F4");
        QTest::newRow("tags hiding text after a letter")
            << u(U"a\U000E0068\U000E0069\U000E007Fb") << "ab";
        QTest::newRow("joiner between emoji and letter") << smile + zwj + "b" << smile + "b";
        QTest::newRow("joiner at the end after emoji") << smile + zwj << smile;
    }

    void replacesControlAndDropsFormatCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FileNames::SafeComponent(text, QStringLiteral("record")), expected);
    }

    // A name that starts with "-" reads as an option to a command line tool.
    void noNameStartsWithAHyphen_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("leading hyphen") << "-2024.03.05-14.07.09.123" << "_2024.03.05-14.07.09.123";
        QTest::newRow("hyphens") << "--rf" << "_-rf";
        QTest::newRow("after blanks") << "  -x" << "_x";
        QTest::newRow("inside") << "a-b" << "a-b";
    }
    void noNameStartsWithAHyphen()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FileNames::SafeComponent(text, QStringLiteral("record")), expected);
    }

    // A name of a title and a record's date-time (and a file's name) keeps the date-time
    // and the file whole, whatever the title's length: only the title gives way, so two
    // records of one long title propose two names. Titles around the limit, in letters of
    // one, two, three and four bytes.
    void keepsTheRecordWholeWhateverTheTitlesLength_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("kept");
        QTest::addColumn<int>("suffixBytes");
        const QStringList letters{"a", QString::fromUtf8("\xD0\xB6"),
                                  QString::fromUtf8("\xE6\xBC\xA2"),
                                  QString::fromUtf8("\xF0\x9F\x98\x80")};
        const QString stamp = QStringLiteral("2024.05.01-10.00.00.123");
        for (const QString& letter : letters) {
            const int bytes = int(letter.toUtf8().size());
            for (int total = 150; total <= 270; total += 3) {
                const QString title = letter.repeated(total / bytes);
                QTest::addRow("%d bytes of %d-byte letters", total, bytes)
                    << title << QStringList{stamp} << int(FileNames::SuffixBytes);
                QTest::addRow("%d bytes of %d-byte letters, a file", total, bytes)
                    << title << QStringList{stamp, "subject-acc"} << 4;
            }
        }
        QTest::newRow("no title") << QString() << QStringList{stamp} << 32;
        QTest::newRow("blank title") << QString("  ") << QStringList{stamp} << 32;
        QTest::newRow("short title") << QString("Rest") << QStringList{stamp} << 32;
    }
    void keepsTheRecordWholeWhateverTheTitlesLength()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, kept);
        QFETCH(int, suffixBytes);
        const QString tail = kept.join('-');
        const QString name = FileNames::Joined(title, kept, "record", suffixBytes);
        QVERIFY2(name.endsWith(tail), qPrintable(name));
        QVERIFY(name.toUtf8().size() + suffixBytes <= FileNames::MaximumBytes);
        QVERIFY(QStringView(name).isValidUtf16());
        const QString front = name.chopped(tail.size());
        if (!front.isEmpty()) {
            QVERIFY2(front.endsWith('-'), qPrintable(name));
            QVERIFY(title.startsWith(front.chopped(1)));
            // The title is cut only as far as it must be.
            const QString whole = title + '-' + tail;
            if (whole.toUtf8().size() + suffixBytes <= FileNames::MaximumBytes)
                QCOMPARE(name, whole);
            else
                QVERIFY(name.toUtf8().size() + suffixBytes > FileNames::MaximumBytes - 4);
        } else {
            QCOMPARE(name, tail);
        }
        // Another record of the same title proposes another name.
        QStringList other = kept;
        other[0] = "2024.05.01-10.00.01.456";
        QVERIFY(FileNames::Joined(title, other, "record", suffixBytes) != name);
    }

    // Without a named extension, the usual room for one is kept.
    void keepsRoomForAnExtensionByDefault()
    {
        const QString name = FileNames::SafeComponent(QString(400, 'x'), QStringLiteral("r"));
        QCOMPARE(name.toUtf8().size(), FileNames::MaximumBytes - FileNames::SuffixBytes);
    }
};

TARVEX_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
