/*
 * Checks the file, path, size and base64 helpers of FileUtilities, and the image helper of
 * ImageUtilities, against real files and fixed tables. Every test starts with an empty temporary
 * folder of its own and builds its paths from root, so names such as r or work can be reused
 * freely. Tests that need relative paths change the process's current directory for one call and
 * put it back before they check the result.
 */
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include "core/files/FileUtilities.h"
#include "core/files/ImageUtilities.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

class TestFileUtilities : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString root; // absolute, ends with "/"

private slots:
    // Qt Test calls this before each test function and each table row. The new folder is made
    // first, then the assignment destroys the former QTemporaryDir, which removes its files.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        root = tmp->path() + QLatin1Char('/');
    }

    // Backslashes become slashes, a slash is added at the end if missing, and each pair of slashes
    // is replaced once, not repeatedly. So a///b becomes a//b/, and a network path keeps a single
    // leading slash. An empty path stays empty; with a slash added it would name the root folder.
    void folderSlash_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("bare") << "a" << "a/";
        QTest::newRow("already") << "a/" << "a/";
        QTest::newRow("windows") << "C:\\data\\rec" << "C:/data/rec/";
        QTest::newRow("network") << "\\\\server\\share" << "/server/share/";
        QTest::newRow("double collapsed") << "a//b" << "a/b/";
        QTest::newRow("triple once") << "a///b" << "a//b/";
    }
    void folderSlash()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        QCOMPARE(FileUtilities::FolderSlash(path), expected);
    }

    void createIfNotExistsMakesAllLevels()
    {
        QVERIFY(TestFiles::write(root + "keep/file.txt", "x"));
        // A folder that is already there counts as success and keeps its content.
        QVERIFY(FileUtilities::createIfNotExists(root + "keep"));
        QCOMPARE(TestFiles::read(root + "keep/file.txt"), QByteArray("x"));

        QVERIFY(FileUtilities::createIfNotExists(root + "x/y/z"));
        QVERIFY(QFileInfo(root + "x/y/z").isDir());

        // A file in the way cannot become a folder.
        QVERIFY(!FileUtilities::createIfNotExists(root + "keep/file.txt"));
    }

    // The second argument tells whether the folder itself goes too: false empties it, true removes
    // it. A missing folder gives false and is not created on the way.
    void clearFolder()
    {
        QVERIFY(!FileUtilities::clearFolder(root + "missing", false));
        QVERIFY(!QFileInfo::exists(root + "missing"));

        QVERIFY(TestFiles::write(root + "work/a/b.txt", "1"));
        QVERIFY(TestFiles::write(root + "work/c.txt", "2"));
        QVERIFY(FileUtilities::clearFolder(root + "work", false));
        QVERIFY(QFileInfo(root + "work").isDir());
        // Hidden entries are asked for as well, or a leftover dot file would go unnoticed.
        QVERIFY(QDir(root + "work").isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

        QVERIFY(FileUtilities::clearFolder(root + "work", true));
        QVERIFY(!QFileInfo::exists(root + "work"));
    }

    void clearFolderRefusesEmptyPath()
    {
        // An empty path names the current directory; it must never be wiped.
        QVERIFY(TestFiles::write(root + "cwd/precious.txt", "p"));
        const QString old = QDir::currentPath();
        QDir::setCurrent(root + "cwd");
        const bool cleared = FileUtilities::clearFolder(QString(), false);
        // The directory is restored before the checks, because a failing QVERIFY returns at once
        // and would leave the process inside a folder that is about to be deleted.
        QDir::setCurrent(old);
        QVERIFY(!cleared);
        QCOMPARE(TestFiles::read(root + "cwd/precious.txt"), QByteArray("p"));
    }

    // The flags are absolute, then recursive. Each folder comes before its own subfolders, and
    // sorting ignores case, so a/ precedes B/. The hidden .git is left out together with what lies
    // below it, and plain files are not listed.
    void getSubfolders()
    {
        QDir().mkpath(root + "r/a/x");
        QDir().mkpath(root + "r/B");
        QDir().mkpath(root + "r/.git/objects");
        QVERIFY(TestFiles::write(root + "r/file.txt", "f"));

        const QString r = root + "r";
        QCOMPARE(FileUtilities::GetSubfolders(r, false, true), (QStringList{"a/", "a/x/", "B/"}));
        QCOMPARE(FileUtilities::GetSubfolders(r, true, true),
                 (QStringList{r + "/a/", r + "/a/x/", r + "/B/"}));
        QCOMPARE(FileUtilities::GetSubfolders(r + "/", false, false), (QStringList{"a/", "B/"}));
        // A folder without subfolders and a missing folder give the same empty list, so callers
        // cannot tell them apart by the result.
        QCOMPARE(FileUtilities::GetSubfolders(r + "/a/x", false, true), QStringList{});
        QCOMPARE(FileUtilities::GetSubfolders(root + "none", false, true), QStringList{});
    }

    // The four spellings must select the same files, so the expected lists in the test do not
    // depend on the row.
    void getFilesOfTypeNormalisesType_data()
    {
        QTest::addColumn<QString>("type");
        QTest::newRow("bare") << "edf";
        QTest::newRow("dot") << ".edf";
        QTest::newRow("star dot") << "*.edf";
        QTest::newRow("upper case") << "EDF";
    }
    // The flags are recursive, then absolute, the reverse of GetSubfolders. Names match whatever
    // their case, so C.EDF is found, but just by the end of the name: d.edf.bak is not.
    void getFilesOfTypeNormalisesType()
    {
        QFETCH(QString, type);
        QVERIFY(TestFiles::write(root + "r/a.edf", "1"));
        QVERIFY(TestFiles::write(root + "r/b.txt", "2"));
        QVERIFY(TestFiles::write(root + "r/C.EDF", "3"));
        QVERIFY(TestFiles::write(root + "r/d.edf.bak", "4"));
        QVERIFY(TestFiles::write(root + "r/s/c.edf", "5"));
        QVERIFY(TestFiles::write(root + "r/s/t/e.edf", "6"));
        const QString r = root + "r";
        QCOMPARE(FileUtilities::getFilesOfType(r, type, false, false), (QStringList{"a.edf", "C.EDF"}));
        // The files of a folder come before those of its subfolders, and the two recursive calls
        // differ in the prefix alone.
        QCOMPARE(FileUtilities::getFilesOfType(r, type, true, true),
                 (QStringList{r + "/a.edf", r + "/C.EDF", r + "/s/c.edf", r + "/s/t/e.edf"}));
        QCOMPARE(FileUtilities::getFilesOfType(r, type, true, false),
                 (QStringList{"a.edf", "C.EDF", "s/c.edf", "s/t/e.edf"}));
    }

    void getFilesOfTypes()
    {
        QVERIFY(TestFiles::write(root + "r/a.edf", "1"));
        QVERIFY(TestFiles::write(root + "r/b.bdf", "2"));
        QVERIFY(TestFiles::write(root + "r/c.txt", "3"));
        QDir().mkpath(root + "r/sub");
        const QString r = root + "r";
        // The result is sorted by name, not by the order in which the types are given.
        QCOMPARE(FileUtilities::getFilesOfTypes(r, {"bdf", "edf"}, false, false),
                 (QStringList{"a.edf", "b.bdf"}));
        // Without a type every entry is listed, folders and "." and ".." included.
        QCOMPARE(FileUtilities::getFilesOfType(r, QString(), false, false),
                 (QStringList{".", "..", "a.edf", "b.bdf", "c.txt", "sub"}));
        QCOMPARE(FileUtilities::getFilesOfType(root + "missing", "edf", true, true), QStringList{});
        // Relative folders are listed through their absolute path.
        const QString old = QDir::currentPath();
        QDir::setCurrent(root);
        const QStringList relative = FileUtilities::getFilesOfType("r", "txt", false, true);
        // Restored before the comparison, so that a failure cannot leave the later tests in
        // another directory.
        QDir::setCurrent(old);
        QCOMPARE(relative, QStringList{QDir(r).absolutePath() + "/c.txt"});
    }

    // The last argument chooses between copying the files too and creating just the folders. Empty
    // folders are created as well, and the source stays as it was.
    void copyFolderStructure()
    {
        QVERIFY(TestFiles::write(root + "src/a.edf", "A"));
        QVERIFY(TestFiles::write(root + "src/sub/b.txt", "B"));
        QDir().mkpath(root + "src/empty/deeper");
        // This file is in the way on purpose: the copy has to carry on around it and still bring
        // over sub/b.txt.
        QVERIFY(TestFiles::write(root + "dst/a.edf", "old"));

        FileUtilities::CopyFolderStructure(root + "src", root + "dst", true);
        QCOMPARE(TestFiles::read(root + "dst/sub/b.txt"), QByteArray("B"));
        QVERIFY(QFileInfo(root + "dst/empty/deeper").isDir());
        QCOMPARE(TestFiles::read(root + "dst/a.edf"), QByteArray("old")); // never overwritten
        QCOMPARE(TestFiles::read(root + "src/a.edf"), QByteArray("A"));

        FileUtilities::CopyFolderStructure(root + "src", root + "bare", false);
        QVERIFY(QFileInfo(root + "bare/sub").isDir());
        QVERIFY(!QFileInfo::exists(root + "bare/sub/b.txt"));
    }

    void copyFolderStructureMapsPathsBySourcePrefix()
    {
        // The source's text recurs below it and the source is given relatively: each file
        // must still land at the same relative place in the destination.
        QVERIFY(TestFiles::write(root + "x/y/x/f.txt", "F"));
        const QString old = QDir::currentPath();
        QDir::setCurrent(root);
        // Replacing the text x throughout the path would send the file to copy/y/copy/f.txt. Just
        // the leading part may be exchanged, which gives copy/y/x/f.txt.
        FileUtilities::CopyFolderStructure("x", "copy", true);
        QDir::setCurrent(old);
        QCOMPARE(TestFiles::read(root + "copy/y/x/f.txt"), QByteArray("F"));
        QCOMPARE(TestFiles::read(root + "x/y/x/f.txt"), QByteArray("F"));
    }

    void dirsizeSumsAllLevels()
    {
        QVERIFY(TestFiles::write(root + "d/a", QByteArray(10, 'a')));
        QVERIFY(TestFiles::write(root + "d/s/b", QByteArray(300, 'b')));
        QVERIFY(TestFiles::write(root + "d/s/t/c", QByteArray(4000, 'c')));
        // The link points to the 4000-byte file. Following it would count that file twice and give
        // 8310 instead of 10+300+4000 = 4310.
        QFile::link(root + "d/s/t/c", root + "d/link");
        QCOMPARE(FileUtilities::dirsize(root + "d"), qint64(4310));
        QCOMPARE(FileUtilities::dirsize(root + "missing"), qint64(0));
        QDir().mkpath(root + "empty");
        QCOMPARE(FileUtilities::dirsize(root + "empty"), qint64(0));
    }

    // The split is at the last dot after the last slash. So rec.edf.settings has the type
    // settings, .profile has an empty name and the type profile, and the dot in the folder r.d
    // does not count.
    void fileNameParts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("withSuffix");
        QTest::addColumn<QString>("withoutSuffix");
        QTest::addColumn<QString>("type");
        QTest::newRow("double suffix") << "C:/r/rec.edf.settings" << "rec.edf.settings" << "rec.edf"
                                       << "settings";
        QTest::newRow("archive") << "archive.tar.gz" << "archive.tar.gz" << "archive.tar" << "gz";
        QTest::newRow("dot file") << "/home/.profile" << ".profile" << "" << "profile";
        QTest::newRow("no dot") << "/r/rec" << "rec" << "rec" << "";
        QTest::newRow("dotted folder") << "/r.d/rec" << "rec" << "rec" << "";
    }
    void fileNameParts()
    {
        QFETCH(QString, path);
        QFETCH(QString, withSuffix);
        QFETCH(QString, withoutSuffix);
        QFETCH(QString, type);
        QCOMPARE(FileUtilities::filename(path, true), withSuffix);
        QCOMPARE(FileUtilities::filename(path, false), withoutSuffix);
        QCOMPARE(FileUtilities::filetype(path), type);
    }

    // The suffix is cut at its position, not searched for as text; otherwise D:/edf/a.edf would
    // lose its folder name as well. A path without a suffix gives an empty string, not the path
    // with one appended, so callers must check for that.
    void replaceFileSuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "C:/r/rec.edf" << "bdf" << "C:/r/rec.bdf";
        QTest::newRow("folder named like suffix") << "D:/edf/a.edf" << "bdf" << "D:/edf/a.bdf";
        QTest::newRow("suffix text in name") << "/r/edf.edf" << "zmd" << "/r/edf.zmd";
        QTest::newRow("only last suffix") << "/r/rec.edf.edf" << "bdf" << "/r/rec.edf.bdf";
        QTest::newRow("no suffix") << "C:/r/rec" << "bdf" << "";
        QTest::newRow("dotted folder, no suffix") << "/r.edf/rec" << "bdf" << "";
    }
    void replaceFileSuffix()
    {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(QString, expected);
        QCOMPARE(FileUtilities::replaceFileSuffix(path, suffix), expected);
    }

    // The next unit is taken above 1024, not at it: 1024 stays in bytes, while 1025/1024 is about
    // 1.001 and prints as 1.00 KB. One GiB is 1048576 KB, then exactly 1024 MB, and stops there.
    // TB is the last unit, so 2^60 bytes print as 1048576 TB. Bytes are printed without decimals
    // whatever the precision.
    void filesizeNiceOfBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << 2 << "0 B";
        QTest::newRow("bytes") << qint64(500) << 2 << "500 B";
        QTest::newRow("1024 stays bytes") << qint64(1024) << 2 << "1024 B";
        QTest::newRow("1025") << qint64(1025) << 2 << "1.00 KB";
        QTest::newRow("1536") << qint64(1536) << 2 << "1.50 KB";
        QTest::newRow("1 GiB") << qint64(1073741824) << 1 << "1024.0 MB";
        QTest::newRow("terabytes") << qint64(3) * 1024 * 1024 * 1024 * 1024 << 0 << "3 TB";
        QTest::newRow("beyond terabytes") << (qint64(1) << 60) << 2 << "1048576.00 TB";
    }
    void filesizeNiceOfBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, precision);
        QFETCH(QString, expected);
        QCOMPARE(FileUtilities::filesizeNice(bytes, precision), expected);
    }

    void filesizeOfPath()
    {
        QVERIFY(TestFiles::write(root + "f.bin", QByteArray(1536, 'x')));
        QCOMPARE(FileUtilities::filesize(root + "f.bin"), qint64(1536));
        QCOMPARE(FileUtilities::filesizeNice(root + "f.bin"), QStringLiteral("1.50 KB"));
        QCOMPARE(FileUtilities::filesize(root + "none"), qint64(0));
        // A missing file gives an empty string here, whereas a count of zero bytes is written as 0
        // B. The plain size above is 0 and does not show the difference.
        QCOMPARE(FileUtilities::filesizeNice(root + "none"), QString());
    }

    void removeFile()
    {
        QVERIFY(!FileUtilities::removeFile(root + "none"));

        QVERIFY(TestFiles::write(root + "ro.txt", "x"));
        // Without write permission for its owner the file must still go; on Windows the read-only
        // mark by itself would block a plain removal.
        QFile::setPermissions(root + "ro.txt", QFileDevice::ReadOwner);
        QVERIFY(FileUtilities::removeFile(root + "ro.txt"));
        QVERIFY(!QFileInfo::exists(root + "ro.txt"));

        // A folder exists but cannot be removed as a file.
        QDir().mkpath(root + "folder");
        // Has to stand before the call that logs. It also makes the message required: the test
        // fails if no debug line starting with REMOVE BAD arrives.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("^REMOVE BAD"));
        QVERIFY(!FileUtilities::removeFile(root + "folder"));
    }

    // The check looks for forbidden characters and nothing else: an empty name passes, and so does
    // the bar, although Windows does not allow it in file names.
    void acceptableFileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("plain") << "rec 01.edf" << true;
        QTest::newRow("empty") << "" << true;
        QTest::newRow("bar") << "a|b" << true;
        QTest::newRow("cyrillic") << "Запись" << true;
        for (const char* bad : {"a/b", "a\\b", "a:b", "a*b", "a?b", "a<b", "a>b", "a\"b"})
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }
    void acceptableFileName()
    {
        QFETCH(QString, name);
        QFETCH(bool, acceptable);
        QCOMPARE(FileUtilities::acceptableFileName(name), acceptable);
    }

    void base64()
    {
        QCOMPARE(FileUtilities::base64_encode(QStringLiteral("abc")), QStringLiteral("YWJj"));
        // The length is given because the data starts with a zero byte, at which a plain literal
        // would end. The bits of 00 ff split into 0, 15 and 60, which are A, P and 8, and one =
        // pads the group.
        QCOMPARE(FileUtilities::base64_encode(QByteArray("\x00\xff", 2)), QStringLiteral("AP8="));
        const QString cyrillic = QStringLiteral("Привет, мир");
        QCOMPARE(FileUtilities::base64_decode(FileUtilities::base64_encode(cyrillic)), cyrillic);
        QCOMPARE(FileUtilities::base64_decode(QByteArray("AP8=")), QByteArray("\x00\xff", 2));
        // The byte ff is not valid UTF-8, so this result has to come back as bytes and not as
        // text.
        QCOMPARE(FileUtilities::base64_decode_as_bytes(QStringLiteral("AP8=")),
                 QByteArray("\x00\xff", 2));
        // Characters outside the alphabet are skipped.
        QCOMPARE(FileUtilities::base64_decode(QStringLiteral("YW Jj\n")), QStringLiteral("abc"));
    }

    // Pz8 followed by + decodes to the bytes 3f 3f 3e, and followed by / to 3f 3f 3f, so a wrongly
    // turned escape shows in the last character. In the plain row the + must stay a plus and not
    // become a space. The backslash in the expected text keeps the compiler from reading a
    // trigraph.
    void base64FromPercentEncoding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("padding") << "YWJj%3D" << "abc";
        QTest::newRow("plus") << "Pz8%2B" << "?\?>";
        QTest::newRow("slash") << "Pz8%2F" << "???";
        QTest::newRow("plain") << "Pz8+" << "?\?>";
    }
    void base64FromPercentEncoding()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(FileUtilities::base64_decodeFromPercentEncoding(text), expected);
        // The overload for bytes must agree with the one for text.
        QCOMPARE(FileUtilities::base64_decodeFromPercentEncoding(text.toUtf8()), expected);
    }

    void base64PercentEscapesAreCaseSensitive()
    {
        // The test fixes just that %2f is not taken for a slash, not what comes out instead.
        QVERIFY(FileUtilities::base64_decodeFromPercentEncoding(QStringLiteral("Pz8%2f"))
                != QStringLiteral("???"));
    }

    void cleanImage()
    {
        // A side of zero gives a null image, which callers can test for.
        QVERIFY(ImageUtilities::cleanImage(0, 10, Qt::red, QImage::Format_ARGB32).isNull());
        QVERIFY(ImageUtilities::cleanImage(10, 0, Qt::red, QImage::Format_ARGB32).isNull());
        const QImage image = ImageUtilities::cleanImage(2, 2, Qt::red, QImage::Format_ARGB32);
        QCOMPARE(image.size(), QSize(2, 2));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised memory, so all four pixels are checked and not just the
        // first.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                QCOMPARE(image.pixelColor(x, y), QColor(Qt::red));
        const QImage gray = ImageUtilities::cleanImage(3, 1, QColor(0x80, 0x80, 0x80),
                                                       QImage::Format_Grayscale8);
        // The last pixel of the row is read. With equal parts of 0x80, qGray gives
        // (128*11+128*16+128*5)/32 = 128, so the shade must survive the one-byte format unchanged.
        QCOMPARE(qGray(gray.pixel(2, 0)), 0x80);
    }
};

TARVEX_TEST_MAIN(TestFileUtilities)
#include "tst_fileutilities.moc"
