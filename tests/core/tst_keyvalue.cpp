/*
 * Checks a string map kept in an XML file: the layout written, what loading merges or keeps, when
 * changes are saved, which signals go out and how keys are found regardless of case. The
 * constructor's second argument decides whether the file is loaded at once and the third whether
 * changes are saved by themselves; both are on by default. The tests share one temporary folder,
 * so each uses file names of its own.
 */
#include "support/TestMain.h"

#include "core/kv/KeyValueFile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

class TestKeyValue : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    // A file that cannot be opened gives the same empty result as an empty file.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The file closes when f goes out of scope, so the bytes are on disk before a KeyValueFile
    // reads them.
    static void write(const QString& file, const QByteArray& bytes)
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void writesTheDocumentLayout()
    {
        KeyValueFile kv(path("layout.xml"), false, false);
        kv.setValue("b", "2");
        kv.setValue("a", "1");
        QVERIFY(kv.save());
        // The keys were set as b, then a, but are written in sorted order. The comparison is byte
        // for byte: four spaces per level and no line break after the closing tag.
        QCOMPARE(read(path("layout.xml")),
                 QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<items>\n"
                            "    <item>\n"
                            "        <key>a</key>\n"
                            "        <value>1</value>\n"
                            "    </item>\n"
                            "    <item>\n"
                            "        <key>b</key>\n"
                            "        <value>2</value>\n"
                            "    </item>\n"
                            "</items>"));
    }

    void keepsKeyOrderAndTrimsSavedValues()
    {
        const QString file = path("trim.xml");
        KeyValueFile kv(file);
        kv.setValue("b", "1");
        // In memory both key and value keep their spaces. In the file the value is trimmed at its
        // ends while the key is not, so a second reader gets "a b" under " a " and finds no key
        // "a".
        kv.setValue(" a ", "  a b  ");
        QCOMPARE(kv.keys(), (QList<QString>{" a ", "b"}));
        QCOMPARE(kv.values(), (QList<QString>{"  a b  ", "1"}));
        // The index is the position in key order, where the leading space sorts " a " before "b";
        // -1 means there is no such key.
        QCOMPARE(kv.indexOfKey("b"), 1);
        QCOMPARE(kv.indexOfKey("c"), -1);

        // No save() was called: the second object sees the values because setValue wrote them.
        KeyValueFile again(file);
        QCOMPARE(again.getValue(" a "), QString("a b"));
        QCOMPARE(again.count(), 2);
        QVERIFY(!again.containsKey("a"));
        // Text that needs escaping survives the round trip.
        kv.setValue("x<&>", "\"quoted\" & <tagged>");
        QCOMPARE(KeyValueFile(file).getValue("x<&>"), QString("\"quoted\" & <tagged>"));
    }

    void signalsOfSetValue()
    {
        KeyValueFile kv(path("signals.xml"));
        QSignalSpy changed(&kv, &KeyValueFile::valueChanged);
        QSignalSpy items(&kv, &KeyValueFile::itemsChanged);
        kv.setValue("k", "v");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString("k"));
        QCOMPARE(items.count(), 1);
        // An equal value still reports and saves; the count did not change.
        QFile::remove(path("signals.xml"));
        // The file was removed just before, so finding it again proves that an equal value is
        // written too.
        kv.setValue("k", "v");
        QCOMPARE(changed.count(), 2);
        QCOMPARE(items.count(), 1);
        QVERIFY(QFile::exists(path("signals.xml")));
    }

    void autosaveOffKeepsFileUntilRemoval()
    {
        const QString file = path("noautosave.xml");
        write(file, "<items><item><key>old</key><value>1</value></item></items>");
        KeyValueFile kv(file, true, false);
        QSignalSpy items(&kv, &KeyValueFile::itemsChanged);
        kv.setValue("new", "2");
        // The new map replaces the old one, so the key "new" is gone afterwards. Like the setValue
        // before it, this reports itemsChanged once, which makes two.
        kv.setMap({{"old", "1"}, {"other", "3"}});
        QCOMPARE(read(file), QByteArray("<items><item><key>old</key><value>1</value></item>"
                                        "</items>"));
        QCOMPARE(items.count(), 2);

        // Removing a key that is not there reports nothing.
        kv.removeKey("absent");
        QCOMPARE(items.count(), 2);
        // A removal writes the file even with autosave off, and it writes the whole map. The
        // reread therefore finds "other", which until now was only in memory, and no "old".
        kv.removeKey("old");
        QCOMPARE(items.count(), 3);
        KeyValueFile reread(file);
        QCOMPARE(reread.keys(), QList<QString>{"other"});
    }

    void reloadMergesIntoTheMap()
    {
        const QString file = path("merge.xml");
        // The file holds a key that is also in memory, an item nested in another element and an
        // item without a key.
        write(file, "<?xml version=\"1.0\"?><items>"
                    "<item><key>a</key><value>from file</value></item>"
                    "<group><item><key>deep</key><value>found</value></item></group>"
                    "<item><value>no key</value></item>"
                    "</items>");
        KeyValueFile kv(QString(), false, false);
        kv.setValue("a", "memory");
        kv.setValue("kept", "memory");
        QSignalSpy loaded(&kv, &KeyValueFile::loaded);
        // The name is set without saving; otherwise the values in memory would overwrite the file
        // before it is read.
        kv.setFilename(file, false);
        kv.reload();
        QCOMPARE(loaded.count(), 1);
        // On reload the file wins for keys it holds, and keys known only in memory stay.
        QCOMPARE(kv.getValue("a"), QString("from file"));
        QCOMPARE(kv.getValue("kept"), QString("memory"));
        QCOMPARE(kv.getValue("deep"), QString("found"));
        bool found = false;
        // An item without a key is stored under the empty key. The flag is what tells a found
        // value from a missing one, which comes back as an empty string.
        QCOMPARE(kv.getValue("", &found), QString("no key"));
        QVERIFY(found);
        QCOMPARE(kv.getValue("missing", &found), QString());
        QVERIFY(!found);
    }

    void unreadableOrBrokenFiles()
    {
        KeyValueFile kv(path("missing.xml"), true, false);
        kv.setValue("a", "1");
        // The file does not exist, and a failed reload leaves the map as it was.
        kv.reload();
        QCOMPARE(kv.count(), 1);

        const QString broken = path("broken.xml");
        // The text breaks off inside the second key. The item completed before that point is kept
        // and the broken one adds nothing.
        write(broken, "<items><item><key>x</key><value>1</value></item><item><key>y</ke");
        KeyValueFile partial(broken, true, false);
        QCOMPARE(partial.keys(), QList<QString>{"x"});

        // A folder cannot be written as a file.
        QVERIFY(!kv.saveAs(dir.path()));
        // Without a file name there is nowhere to write, so save() returns false.
        QVERIFY(!KeyValueFile().save());
    }

    void setFilenameSavesOnlyOnChange()
    {
        KeyValueFile kv(QString(), false, false);
        kv.setValue("a", "1");
        kv.setFilename(path("first.xml"), true);
        QVERIFY(QFile::exists(path("first.xml")));
        QFile::remove(path("first.xml"));
        // The name is the same as before, so nothing is written although saving is asked for; the
        // file removed above stays away.
        kv.setFilename(path("first.xml"), true);
        QVERIFY(!QFile::exists(path("first.xml")));
        kv.setFilename(path("second.xml"), false);
        QVERIFY(!QFile::exists(path("second.xml")));
        QCOMPARE(kv.getFilename(), path("second.xml"));
    }

    void caseInsensitiveLookups()
    {
        KeyValueFile kv(QString(), false, false);
        kv.setValue("Beta", "2");
        kv.setValue("alpha", "1");
        // Keys are sorted by character code, where capitals come before small letters, so "Beta"
        // is at 0 and "alpha" at 1. The search ignores case but returns positions in that order.
        QCOMPARE(kv.indexOfKeyCaseInsensitive("BETA"), 0);
        QCOMPARE(kv.indexOfKeyCaseInsensitive("ALPHA"), 1);
        QVERIFY(kv.containsKeyCaseInsensitive("ALPHA"));
        QVERIFY(!kv.containsKey("ALPHA"));
        bool found = false;
        QCOMPARE(kv.getValueCaseInsensitive("beta", &found), QString("2"));
        QVERIFY(found);
        // The value goes to the entry that matches without regard to case, and its key keeps the
        // spelling "Beta". When nothing matches, as with "Gamma" below, a new entry is added as
        // spelled, making three.
        kv.setValueCaseInsensitive("BETA", "3");
        QCOMPARE(kv.keys(), (QList<QString>{"Beta", "alpha"}));
        QCOMPARE(kv.getValue("Beta"), QString("3"));
        kv.setValueCaseInsensitive("Gamma", "4");
        QCOMPARE(kv.size(), 3);
    }
};

TARVEX_TEST_MAIN(TestKeyValue)
#include "tst_keyvalue.moc"
