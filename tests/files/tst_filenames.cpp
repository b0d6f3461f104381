#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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
        QTest::newRow("joiner between emoji") << smile + zwj + smile << smile + smile;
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

    // Without a named extension, the usual room for one is kept.
    void keepsRoomForAnExtensionByDefault()
    {
        const QString name = FileNames::SafeComponent(QString(400, 'x'), QStringLiteral("r"));
        QCOMPARE(name.toUtf8().size(), FileNames::MaximumBytes - FileNames::SuffixBytes);
    }
};

TARVEX_TEST_MAIN(TestFileNames)
#include "tst_filenames.moc"
