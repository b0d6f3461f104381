/*
 * Checks the settings base class through three small classes declared here: what setters store and
 * announce, how documents are written and read back, what becomes of damaged files, and how
 * property descriptions come out of the class info. A test makes fresh settings objects, works on
 * them through the generated accessors or by property name, and compares values, signals or file
 * text. Files go into one temporary folder shared by the whole run, so the tests use file names of
 * their own. The list of notices is shared by the process as well, and the tests that count
 * notices empty it first.
 */
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include "core/settings/MetaDescription.h"
#include "core/settings/MetaDescriptor.h"
#include "core/settings/NTSettings.h"
#include "core/settings/NTSettingsCollection.h"
#include "core/settings/SettingsNotices.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QPoint>
#include <QPointF>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSize>
#include <QTemporaryDir>

#include <cmath>

// Has properties of the value types under test. The order of declaration is the order of elements
// in the saved document, which xmlDocumentListsStoredPropertiesInOrder compares as a whole, so
// adding or moving a stored property here changes that test's list.
class SampleSettings : public NTSettings
{
    Q_OBJECT
public:
    // The values are Random 0, ECG 1 and Sine 2. The choice tests depend on these numbers: the
    // text "1" must give ECG, and 3 is the first number that names nothing.
    enum class Signal { Random, ECG, Sine };
    // Registers the keys, so that the choice test can turn a stored value back into its key
    // through QMetaEnum.
    Q_ENUM(Signal)

private:
    // The four numbers are default, minimum, maximum and step, here 10, 0.1, 10000 and 10;
    // descriptionsReadClassInfo and capabilityTexts read them back.
    NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)
    NT_INFO(VisualYScale, Category, "1.Common")
    NT_INFO(VisualYScale, Suffix, "!-µV")
    NT_NUMBER(int, VisualXSeconds, 30, 1, 600, 1)
    NT_SETTING(QString, Title, "")
    NT_SETTING(bool, Enabled, true)
    NT_SETTING(Signal, SignalType, SampleSettings::Signal::Sine)
    NT_INFO(SignalType, VisibleBound, "Enabled")
    NT_SETTING(QColor, Tint, QColor(0x00AACC))
    NT_SETTING(QPointF, Range, QPointF(0.15, 0.32))
    NT_SETTING(QPoint, Origin, QPoint(3, 4))
    NT_SETTING(QSize, Area, QSize(640, 480))
    NT_SETTING(QByteArray, Blob, QByteArray())
    NT_VOLATILE(int, Counter, 0)
    NT_INFO(Counter, NotVisible, "false")

public:
    // Without arguments the object has no path and does not save by itself, which suits the tests
    // that only need values in memory.
    explicit SampleSettings(QString path = QString(), bool autoSave = false,
                            QObject* parent = nullptr, NTSettingsFormat format = XML)
        : NTSettings(path, autoSave, parent, format)
    {
    }
};

// The item type of the collection test. Two text properties are enough to see that each component
// gets its own values back.
class NetworkCameraSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(QString, Name, "")
    NT_SETTING(QString, Address, "")
public:
    explicit NetworkCameraSettings(QString path = QString(), bool autoSave = false,
                                   QObject* parent = nullptr, NTSettingsFormat format = XML)
        : NTSettings(path, autoSave, parent, format)
    {
    }
};

// Has one property per form of visibility condition, and F uses the other key, VisibleBinded. The
// names inside the conditions, such as SignalType or Url, are not properties of this class, so the
// test sees how the text is split and not whether a condition holds.
class BoundSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(int, A, 0)
    NT_INFO(A, VisibleBound, "SignalType:!Random&&!ECG")
    NT_SETTING(int, B, 0)
    NT_INFO(B, VisibleBound, "BetweenAnnotations")
    NT_SETTING(int, C, 0)
    NT_INFO(C, VisibleBound, "!BetweenAnnotations")
    NT_SETTING(int, D, 0)
    NT_INFO(D, VisibleBound, "SignalType:ECG;BetweenAnnotations")
    NT_SETTING(int, E, 0)
    NT_INFO(E, VisibleBound, "Url:http://x")
    NT_SETTING(int, F, 0)
    NT_INFO(F, VisibleBinded, "Mode:1|2")
public:
    BoundSettings() : NTSettings(QString(), false) {}
};

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // The folder outlives the single test, so a name used twice meets the file of the earlier test
    // or data row.
    QString file(const QString& name) const { return dir.filePath(name); }
    // Returns an empty string when the file cannot be opened. A check that the text contains
    // something therefore fails on a missing file, but a check that it does not contain something
    // would pass.
    static QString read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private slots:
    void numericSetterClampsAndIgnoresEqualValues_data()
    {
        QTest::addColumn<double>("input");
        QTest::addColumn<double>("stored");
        QTest::newRow("inside") << 55.5 << 55.5;
        QTest::newRow("above maximum") << 1e9 << 10000.0;
        QTest::newRow("below minimum") << -3.0 << 0.1;
        QTest::newRow("at minimum") << 0.1 << 0.1;
        // NaN compares false with both bounds, so a plain range check would let it through; the
        // minimum is expected instead.
        QTest::newRow("NaN") << std::nan("") << 0.1;
    }
    // Sets the same input twice. The first call stores the clamped value, the second must be
    // silent although the raw input may differ from what is stored: 1e9 is kept as 10000, and
    // setting 1e9 again clamps to 10000, which equals the stored value.
    void numericSetterClampsAndIgnoresEqualValues()
    {
        QFETCH(double, input);
        QFETCH(double, stored);
        SampleSettings s;
        s.setVisualYScale(input);
        QCOMPARE(s.getVisualYScale(), stored);
        // The spy starts after the first call, so it counts only what the repeated call emits.
        QSignalSpy spy(&s, &SampleSettings::changedVisualYScale);
        s.setVisualYScale(input);
        QCOMPARE(spy.count(), 0);
    }

    // Fixes the order that listeners rely on: the property's own signal, then the general one,
    // then saved, by which time the file is on disk.
    void autosaveWritesOnceInSignalOrder()
    {
        // The subfolder does not exist yet, so the check below shows that the constructor creates
        // it.
        const QString path = file("order/Settings.xml");
        SampleSettings s(path, true);
        QVERIFY(QDir(dir.filePath("order")).exists()); // folder made by the constructor
        QStringList order;
        connect(&s, &SampleSettings::changedTitle, this, [&] { order << "changed"; });
        connect(&s, &NTSettings::propertyChanged, this, [&](QString n) { order << "property:" + n; });
        // Looks for the file at the moment of the signal; a check after the setter could not tell
        // whether the write or the signal came first.
        connect(&s, &NTSettings::saved, this, [&] {
            order << (QFile::exists(path) ? "saved-after-write" : "saved-without-file");
        });
        s.setTitle("Rat 7");
        QCOMPARE(order, QStringList({"changed", "property:Title", "saved-after-write"}));
        QVERIFY(read(path).contains("<Title>Rat 7</Title>"));
        // An equal value adds no entry, so the list stays at the three of the first change.
        s.setTitle("Rat 7");
        QCOMPARE(order.size(), 3);

        // With autosave on but no path, a change still emits saved, although there is no file to
        // write.
        SampleSettings noPath(QString(), true);
        QSignalSpy saved(&noPath, &NTSettings::saved);
        noPath.setEnabled(false);
        QCOMPARE(saved.count(), 1);
    }

    void xmlDocumentListsStoredPropertiesInOrder()
    {
        SampleSettings s;
        s.setTitle("");
        const QString xml = s.saveToString();
        QVERIFY(xml.startsWith("<?xml version=\"1.0\"?>"));
        QStringList elements;
        QXmlStreamReader reader(xml);
        // atEnd() also turns true on a parse error, so a malformed document ends the loop and then
        // fails the comparison of the list.
        while (!reader.atEnd())
            if (reader.readNext() == QXmlStreamReader::StartElement)
                elements << reader.name().toString();
        // The root element is named after the class. Counter is missing because it is volatile.
        QCOMPARE(elements, QStringList({"SampleSettings", "VisualYScale", "VisualXSeconds",
                                        "Title", "Enabled", "SignalType", "Tint", "Range",
                                        "Origin", "Area", "Blob"}));
        // Properties stand on lines of their own, indented by four blanks.
        QVERIFY(xml.contains("\n    <VisualYScale>10</VisualYScale>\n"));
        QVERIFY(xml.contains("<Title></Title>"));
        QVERIFY(xml.contains("<SignalType>Sine</SignalType>"));
        QVERIFY(xml.contains("<Tint>#00aacc</Tint>"));
        QVERIFY(xml.contains("<Range>0.15;0.32</Range>"));
        QVERIFY(xml.contains("<Origin>3;4</Origin>"));
        QVERIFY(xml.contains("<Area>640;480</Area>"));
        QVERIFY(!xml.contains("Counter"));
    }

    void xmlAndJsonRoundTripEveryStoredType_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("xml") << int(NTSettings::XML);
        QTest::newRow("json") << int(NTSettings::JSON);
    }
    // Writes every property through autosave, then reads the file with a second object, once per
    // format.
    void xmlAndJsonRoundTripEveryStoredType()
    {
        QFETCH(int, format);
        // The writer lives only in this block and is gone before the file is read back, so the
        // values below can come only from the file.
        const QString path = file(format == NTSettings::XML ? "rt.xml" : "rt.json");
        {
            SampleSettings s(path, true, nullptr, NTSettings::NTSettingsFormat(format));
            s.setVisualYScale(0.25);
            s.setVisualXSeconds(120);
            // The angle brackets and the ampersand need escaping in XML and the quotes in JSON,
            // while the Greek letter shows that the encoding survives.
            s.setTitle("Ω <subject> & \"x\"");
            s.setEnabled(false);
            s.setSignalType(SampleSettings::Signal::ECG);
            s.setTint(QColor("#123456"));
            // The length is given because the first byte is zero and would otherwise end the data
            // at once.
            s.setBlob(QByteArray("\x00\x01\xfe", 3));
            // Range, Origin and Area are set and compared in the XML run only; the JSON run says
            // nothing about them.
            if (format == NTSettings::XML) {
                s.setRange(QPointF(1.5, -2.25));
                s.setOrigin(QPoint(-7, 8));
                s.setArea(QSize(3, 9));
            }
        }
        // The JSON text has to stand on one line. The title itself contains blanks, so blanks are
        // accepted when the title is there unescaped.
        if (format == NTSettings::JSON) {
            const QString json = read(path);
            QVERIFY(!json.contains(' ') || json.contains("Ω <subject>"));
            QVERIFY(!json.contains('\n'));
        }
        SampleSettings back(path, false, nullptr, NTSettings::NTSettingsFormat(format));
        QVERIFY(back.reload());
        QCOMPARE(back.getVisualYScale(), 0.25);
        QCOMPARE(back.getVisualXSeconds(), 120);
        QCOMPARE(back.getTitle(), QString("Ω <subject> & \"x\""));
        QCOMPARE(back.getEnabled(), false);
        QCOMPARE(back.getSignalType(), SampleSettings::Signal::ECG);
        QCOMPARE(back.getTint(), QColor("#123456"));
        if (format == NTSettings::XML) {
            QCOMPARE(back.getBlob(), QByteArray("\x00\x01\xfe", 3));
            QCOMPARE(back.getRange(), QPointF(1.5, -2.25));
            QCOMPARE(back.getOrigin(), QPoint(-7, 8));
            QCOMPARE(back.getArea(), QSize(3, 9));
        }
    }

    // Autosave is on, and still a reload must only read. The changed signal fires for the title,
    // but neither the saved signal nor the file's time or text may show a write.
    void reloadAppliesWithoutWriting()
    {
        const QString path = file("reload.xml");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The root name does not match the class and is accepted. The lower-case element matches
        // no property, and Range has one number where two are needed.
        f.write("<?xml version=\"1.0\"?>\n<Other>\n<Title>From file</Title>\n"
                "<visualyscale>77</visualyscale>\n<Range>5</Range>\n</Other>\n");
        f.close();
        const QDateTime before = QFileInfo(path).lastModified();
        SampleSettings s(path, true);
        QSignalSpy changed(&s, &SampleSettings::changedTitle);
        QSignalSpy saved(&s, &NTSettings::saved);
        QSignalSpy reloaded(&s, &NTSettings::reloaded);
        QVERIFY(s.reload());
        QCOMPARE(s.getTitle(), QString("From file"));
        QCOMPARE(s.getVisualYScale(), 10.0); // element names are case-sensitive
        QCOMPARE(s.getRange(), QPointF(0, 0)); // one number is no point
        // wasInFile tells a value that was read from one that is merely the default: Title had an
        // element, VisualXSeconds had none.
        QVERIFY(s.wasInFile("Title"));
        QVERIFY(!s.wasInFile("VisualXSeconds"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(QFileInfo(path).lastModified(), before);
        // The unmatched element is still there; a save would have replaced it with the element of
        // the proper name.
        QVERIFY(read(path).contains("<visualyscale>"));
    }

    // Separates a missing file, which is a normal first start, from text that is damaged or holds
    // wrong values.
    void damagedOrMissingFilesKeepDefaults()
    {
        SampleSettings missing(file("nothing-here.xml"), true);
        QSignalSpy reloaded(&missing, &NTSettings::reloaded);
        // A missing file counts as a successful reload: it returns true and announces itself,
        // keeps the defaults and creates nothing on disk.
        QVERIFY(missing.reload());
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(missing.getVisualYScale(), 10.0);
        QVERIFY(!QFile::exists(file("nothing-here.xml")));

        SampleSettings empty(QString(), true);
        // Without a path there is nothing to reload from, and that is reported as failure.
        QVERIFY(!empty.reload());

        SampleSettings cut;
        // Loading from a string keeps what was complete before the cut: Title is taken, while
        // VisualXSeconds has no whole end tag and stays at 30. Reloading a damaged file is
        // stricter and takes nothing, as unreadableFilesAreKeptAsideAndDefaultsLoad shows.
        cut.loadFromXMLString("<SampleSettings><Title>Kept</Title><VisualXSeconds>99</VisualX");
        QCOMPARE(cut.getTitle(), QString("Kept"));
        QCOMPARE(cut.getVisualXSeconds(), 30);

        SampleSettings wrong;
        // A value that cannot be converted costs only its own property. Title stands between two
        // bad ones and is still read.
        wrong.loadFromXMLString("<S><VisualXSeconds>many</VisualXSeconds><Title>T</Title>"
                                "<SignalType>Nope</SignalType></S>");
        QCOMPARE(wrong.getVisualXSeconds(), 30);
        QCOMPARE(wrong.getTitle(), QString("T"));
        QCOMPARE(wrong.getSignalType(), SampleSettings::Signal::Sine);

        SampleSettings json;
        // An array, an empty object and broken text are all refused.
        QVERIFY(!json.loadFromJson(QByteArray("[]")));
        QVERIFY(!json.loadFromJson(QByteArray("{}")));
        QVERIFY(!json.loadFromJson(QByteArray("{nope")));
        // Keys match by exact case and unknown ones are skipped, so only "Title" reaches the
        // property and the load still succeeds.
        QVERIFY(json.loadFromJson(QByteArray(R"({"title":"x","Title":"y","Unknown":1})")));
        QCOMPARE(json.getTitle(), QString("y"));
    }

    void unreadableFilesAreKeptAsideAndDefaultsLoad_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("content"); // empty with a folder in place of the file
        QTest::addColumn<bool>("folder");
        // The title is complete before the cut, so a reader that applied values as it went would
        // leave "Partly" behind.
        const QByteArray cut = "<?xml version=\"1.0\"?>\n<SampleSettings>\n<Title>Partly</Title>"
                               "\n<VisualXSeconds>99</Visual";
        QTest::newRow("xml cut short") << int(NTSettings::XML) << cut << false;
        // The document itself is whole here; what follows its root element makes the file
        // unreadable.
        QTest::newRow("xml with trailing junk")
            << int(NTSettings::XML) << QByteArray("<S><Title>T</Title></S>\x01junk") << false;
        QTest::newRow("xml empty file") << int(NTSettings::XML) << QByteArray("") << false;
        QTest::newRow("json broken")
            << int(NTSettings::JSON) << QByteArray("{\"Title\":\"Partly\",") << false;
        // This is valid JSON, but not an object, and is handled like damage.
        QTest::newRow("json array") << int(NTSettings::JSON) << QByteArray("[1,2]") << false;
        QTest::newRow("folder in the way") << int(NTSettings::XML) << QByteArray() << true;
    }
    // Damages the same file twice. Each time the reload succeeds with defaults and moves the file
    // aside, but the user is told only the first time.
    void unreadableFilesAreKeptAsideAndDefaultsLoad()
    {
        QFETCH(int, format);
        QFETCH(QByteArray, content);
        QFETCH(bool, folder);
        // The row's tag is part of the name, so each row has its own path and its own kept copies.
        const QString path = file(QStringLiteral("aside/%1.settings").arg(QTest::currentDataTag()));
        // Puts the row's damage at the path in place of whatever file is there, and returns
        // whether that worked. Autosave has left a good file by the first call; by the second the
        // name is free again.
        auto damage = [&] {
            QFile::remove(path);
            if (folder)
                return QDir().mkpath(path);
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
        };
        // Notices left by earlier tests would spoil the count below.
        SettingsNotices::Instance()->takePending();

        SampleSettings s(path, true, nullptr, NTSettings::NTSettingsFormat(format));
        // Gives the title a value other than the default, so that the empty title after the reload
        // proves the defaults were put back.
        s.setTitle("Changed before the reload");
        QVERIFY(damage());
        QSignalSpy reloaded(&s, &NTSettings::reloaded);
        QSignalSpy saved(&s, &NTSettings::saved);
        // Has to come before the reload. It covers one matching message, and Qt Test fails the
        // test if that message does not arrive, so the log entry is checked as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        QVERIFY(s.reload());
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(saved.count(), 0);
        // Nothing of a damaged file is taken, not even what precedes the damage.
        QCOMPARE(s.getTitle(), QString());
        QCOMPARE(s.getVisualXSeconds(), 30);
        // The file is kept whole beside, and the name is free for the next save.
        QVERIFY(!QFileInfo::exists(path));
        // What stood in the way is moved and not deleted: a folder is still a folder, and a file
        // has the same bytes.
        if (folder)
            QVERIFY(QFileInfo(path + ".bad").isDir());
        else
            QCOMPARE(read(path + ".bad").toUtf8(), content);
        const QStringList told = SettingsNotices::Instance()->takePending();
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().contains(QDir::toNativeSeparators(path + ".bad")),
                 qPrintable(told.first()));

        // The same damage again: kept under the next free name, told no more.
        QVERIFY(damage());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be read"));
        QVERIFY(s.reload());
        // The first copy holds the .bad name, so the second becomes .1.bad and the earlier one is
        // not overwritten.
        QVERIFY(QFileInfo::exists(path + ".1.bad"));
        QVERIFY(SettingsNotices::Instance()->takePending().isEmpty());
        s.setTitle("Saved again");
        // The spy has run since before the first reload, so a count of one also shows that neither
        // reload wrote anything.
        QCOMPARE(saved.count(), 1);
        QVERIFY(read(path).contains("Saved again"));
    }

    // A save that fails must not emit saved, and the new value stays in memory, so that a later
    // save can still write it.
    void aFailedSaveIsToldAndAnnouncesNothing()
    {
        // A file where the settings folder should be: nothing can be written below it.
        QFile blocker(file("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString path = file("blocker/Settings.xml");
        SettingsNotices::Instance()->takePending();
        SampleSettings s(path, true);
        QSignalSpy saved(&s, &NTSettings::saved);
        QSignalSpy changed(&s, &SampleSettings::changedTitle);
        QSignalSpy told(SettingsNotices::Instance(), &SettingsNotices::reported);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("could not be saved to"));
        s.setTitle("Lost?");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(told.count(), 1);
        QVERIFY(told.first().first().toString().contains(QDir::toNativeSeparators(path)));
        // A direct save reports the failure by its return value, and the unchanged count of
        // notices shows that a repeated failure does not add another.
        QVERIFY(!s.save());
        QCOMPARE(saved.count(), 0);
        // Logged every time, told once.
        QCOMPARE(told.count(), 1);
        // The notice went out as a signal and also waits in the list, so code that asks later
        // still gets it.
        QCOMPARE(SettingsNotices::Instance()->takePending().size(), 1);

        // Puts a real folder where the file was. The next save writes the title that could not be
        // stored before.
        QVERIFY(blocker.remove());
        QVERIFY(QDir().mkpath(file("blocker")));
        QVERIFY(s.save());
        QCOMPARE(saved.count(), 1);
        QVERIFY(read(path).contains("Lost?"));
    }

    void choicesTakeOnlyValuesThatNameAChoice_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<SampleSettings::Signal>("stored");
        using Signal = SampleSettings::Signal;
        QTest::newRow("key") << QVariant("ECG") << true << Signal::ECG;
        QTest::newRow("key among blanks") << QVariant(" Random ") << true << Signal::Random;
        // Digits are read as the number of a choice: 1 gives ECG.
        QTest::newRow("number of a choice") << QVariant("1") << true << Signal::ECG;
        QTest::newRow("number past the choices") << QVariant("7") << false << Signal::Sine;
        QTest::newRow("negative number") << QVariant("-1") << false << Signal::Sine;
        QTest::newRow("no key") << QVariant("Banana") << false << Signal::Sine;
        QTest::newRow("empty") << QVariant("") << false << Signal::Sine;
        QTest::newRow("int of a choice") << QVariant(0) << true << Signal::Random;
        // Sine is 2 and the last choice, so 3 is just past the end.
        QTest::newRow("int past the choices") << QVariant(3) << false << Signal::Sine;
        QTest::newRow("the enumeration") << QVariant::fromValue(Signal::ECG) << true
                                         << Signal::ECG;
    }
    // Tries each value twice, once through setValue and once as text in a file. Both ways must end
    // with the same choice.
    void choicesTakeOnlyValuesThatNameAChoice()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, taken);
        QFETCH(SampleSettings::Signal, stored);
        SampleSettings direct;
        // A refused value returns false and leaves the default, Sine, in place.
        QCOMPARE(direct.setValue("SignalType", value), taken);
        QCOMPARE(direct.getSignalType(), stored);

        // Read from a file, a value that names no choice leaves the default and
        // nothing else of the file is lost; the file then gets the default's key.
        const QString path = file("choice.xml");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The title comes before the choice and the seconds after it, so a loss on either side of
        // a bad value would show. For the row with the int 0 the file says "0", which loads as
        // Random.
        f.write("<S><Title>before</Title><SignalType>" + value.toString().toUtf8()
                + "</SignalType><VisualXSeconds>99</VisualXSeconds></S>");
        f.close();
        SampleSettings loaded(path, true);
        QVERIFY(loaded.reload());
        QCOMPARE(loaded.getSignalType(), stored);
        QCOMPARE(loaded.getTitle(), QString("before"));
        QCOMPARE(loaded.getVisualXSeconds(), 99);
        // The reload has not written, so the file is saved explicitly before its text is checked.
        QVERIFY(loaded.save());
        // The key is written whatever form the value came in: "0" in the file becomes Random.
        const QString key =
            QMetaEnum::fromType<SampleSettings::Signal>().valueToKey(int(stored));
        QVERIFY2(read(path).contains("<SignalType>" + key + "</SignalType>"), qPrintable(read(path)));
    }

    void nameAccessIgnoresCase()
    {
        SampleSettings s;
        QCOMPARE(s.getValue("visualyscale").toDouble(), 10.0);
        // An unknown name gives the caller's fallback, here 42; the text form gives an empty
        // string.
        QCOMPARE(s.getValue("NoSuch", 42).toInt(), 42);
        QCOMPARE(s.getTextValue("NoSuch"), QString());
        // Volatile properties are found by name too; they are only left out of the stored
        // document.
        QVERIFY(s.containsProperty("counter"));
        QVERIFY(s.setTextValue("title", "lower"));
        QCOMPARE(s.getTitle(), QString("lower"));
        QVERIFY(s.setTextValue("SignalType", "ECG"));
        QCOMPARE(s.getSignalType(), SampleSettings::Signal::ECG);
        QVERIFY(!s.setTextValue("SignalType", "Banana"));
        // Text for a point may use a comma and blanks, although the saved document separates with
        // a semicolon.
        QVERIFY(s.setTextValue("Range", "1.5, 2"));
        QCOMPARE(s.getRange(), QPointF(1.5, 2));
        // Origin holds whole numbers, so 1.5 loses its fraction and becomes 1.
        QVERIFY(s.setTextValue("Origin", "1.5,2"));
        QCOMPARE(s.getOrigin(), QPoint(1, 2));
        // A single number is refused here, while the same shortage in a loaded file gives a zero
        // point, as reloadAppliesWithoutWriting shows for Range.
        QVERIFY(!s.setTextValue("Origin", "1.5"));
        QVERIFY(!s.setTextValue("VisualXSeconds", "abc"));
        QVERIFY(!s.setValue("NoSuch", 1));
    }

    void descriptionsReadClassInfo()
    {
        SampleSettings s;
        auto* yScale = s.getPropertyByName("VisualYScale");
        QVERIFY(yScale);
        QVERIFY(yScale->editable);
        QCOMPARE(yScale->defaultText, QString("10"));
        QVERIFY(yScale->hasMinimum && yScale->hasMaximum && yScale->hasStep);
        QCOMPARE(yScale->minimum, 0.1);
        QCOMPARE(yScale->maximum, 10000.0);
        QCOMPARE(yScale->category, QString("1.Common"));
        // The description keeps the suffix exactly as declared; the JSON capabilities drop the
        // leading "!-".
        QCOMPARE(yScale->suffix, QString("!-µV"));

        auto* signal = s.getPropertyByName("SignalType");
        // An enumeration is reported under the general name Enum and not under its C++ type.
        QCOMPARE(signal->typeName, QString("Enum"));
        QCOMPARE(signal->defaultText, QString("Sine"));
        // A bare name in the condition means that the property has to be true.
        QCOMPARE(signal->visibleBounds.value("Enabled"), QString("true"));

        auto* title = s.getPropertyByName("Title");
        // An empty default still counts as a default, so hasDefault and not the text has to be
        // asked.
        QVERIFY(title->hasDefault);
        QCOMPARE(title->defaultText, QString());
        // Until defaults are loaded the text is the expression from the declaration,
        // QColor(0x00AACC); defaultsResetStoredProperties checks what it becomes afterwards.
        QCOMPARE(s.getPropertyByName("Tint")->defaultText, QString("0x00AACC)")
                 .prepend("QColor(")); // settled when the default is applied

        auto* counter = s.getPropertyByName("Counter");
        QVERIFY(!counter->editable);
        QVERIFY(!counter->visible); // any NotVisible entry hides

        // objectName belongs to every QObject and is no setting, so it must not be listed.
        QVERIFY(!s.getPropertiesNames().contains("objectName"));
    }

    void visibleBoundForms_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QStringList>("expected"); // name=value pairs in name order
        QTest::newRow("negated values") << "A" << QStringList{"SignalType=!Random&&!ECG"};
        QTest::newRow("bare") << "B" << QStringList{"BetweenAnnotations=true"};
        QTest::newRow("not") << "C" << QStringList{"BetweenAnnotations=false"};
        // The declaration names SignalType first; the result is sorted by name, so
        // BetweenAnnotations leads.
        QTest::newRow("two") << "D" << QStringList{"BetweenAnnotations=true", "SignalType=ECG"};
        // Only the first colon separates name and value, so the one inside the value stays.
        QTest::newRow("colon in value") << "E" << QStringList{"Url=http://x"};
        QTest::newRow("binded read when bound absent") << "F" << QStringList{"Mode=1|2"};
    }
    void visibleBoundForms()
    {
        QFETCH(QString, property);
        QFETCH(QStringList, expected);
        BoundSettings s;
        const auto bounds = s.getPropertyByName(property)->visibleBounds;
        QStringList pairs;
        for (auto it = bounds.cbegin(); it != bounds.cend(); ++it)
            pairs << it.key() + '=' + it.value();
        QCOMPARE(pairs, expected);
    }

    // Changes two stored properties and a volatile one, then checks that only the stored ones go
    // back, with a single reloaded signal for all.
    void defaultsResetStoredProperties()
    {
        SampleSettings s;
        s.setVisualYScale(500);
        s.setTint(Qt::red);
        s.setCounter(5);
        QSignalSpy reloaded(&s, &NTSettings::reloaded);
        s.loadDefaults();
        QCOMPARE(reloaded.count(), 1);
        QCOMPARE(s.getVisualYScale(), 10.0);
        QCOMPARE(s.getTint(), QColor(0x00AACC));
        QCOMPARE(s.getPropertyByName("Tint")->defaultText, QString("#00aacc"));
        QCOMPARE(s.getCounter(), 5); // not stored, not reset
        // Range was never changed, so this shows that applying its default leaves both fractions
        // intact.
        QCOMPARE(s.getRange(), QPointF(0.15, 0.32));
    }

    // The return value says whether the list changed, not whether the item is in it. Names are
    // trimmed before they are compared, so "  b " and "b" are one item, and a name of blanks only
    // is never added.
    void toggleItemInStringList()
    {
        QList<QString> list{"a"};
        QVERIFY(NTSettings::toogleItemInStringList(list, "  b ", true));
        QVERIFY(!NTSettings::toogleItemInStringList(list, "b", true));
        QCOMPARE(list, QList<QString>({"a", "b"}));
        QVERIFY(!NTSettings::toogleItemInStringList(list, "c", false));
        QVERIFY(!NTSettings::toogleItemInStringList(list, "   ", true));
        QVERIFY(NTSettings::toogleItemInStringList(list, "a", false));
        QCOMPARE(list, QList<QString>({"b"}));
    }

    void capabilityTexts()
    {
        SampleSettings s;
        const auto caps = s.getPropertyCapabilities("VisualYScale");
        QCOMPARE(caps.value("VisualYScale"),
                 QString(R"(["name"="VisualYScale", "type"="double", "default"="10", "value"="10", )"
                         R"("minimum"="0.1", "maximum"="10000", "step"="10"])"));
        // Unlike getValue, this lookup needs the exact case and gives an empty map otherwise.
        QVERIFY(s.getPropertyCapabilities("visualyscale").isEmpty());
        QVERIFY(!s.getPropertyCapabilities("Title").value("Title").contains("minimum"));

        // The argument decides whether hidden properties are included. SignalType has a visibility
        // condition and is still listed without it, since only Counter drops out.
        const QJsonArray all = s.getAllCapabilitiesJson(true);
        const QJsonArray shown = s.getAllCapabilitiesJson(false);
        QCOMPARE(all.size(), s.getPropertiesNames().size());
        QCOMPARE(shown.size(), all.size() - 1); // Counter is hidden and not stored
        QJsonObject yScale;
        for (const auto& v : all)
            if (v.toObject().value("name") == "VisualYScale")
                yScale = v.toObject();
        QCOMPARE(yScale.value("suffix").toString(), QString("µV"));
        QCOMPARE(yScale.value("max").toDouble(), 10000.0);
        QCOMPARE(yScale.value("category").toString(), QString("1.Common"));
    }

    // Writes two items to one document, fills a second collection from it and compares both the
    // values and the text.
    void componentDocumentsRoundTrip()
    {
        NTSettingsCollection<NetworkCameraSettings> cameras;
        QSignalSpy added(cameras.getNotifier(), &CollectionNotifier::itemAdded);
        auto* a = new NetworkCameraSettings;
        a->setName("Door");
        a->setAddress("rtsp://10.0.0.2/stream");
        auto* b = new NetworkCameraSettings;
        b->setName("Maze");
        cameras.append(a);
        cameras.append(b);
        QCOMPARE(added.count(), 2);
        const QString xml = cameras.toXmlString();
        QVERIFY(xml.contains("<Component>"));

        NTSettingsCollection<NetworkCameraSettings> back;
        back.loadFromXmlString(xml);
        QCOMPARE(back.count(), 2);
        QCOMPARE(back.at(0)->getName(), QString("Door"));
        QCOMPARE(back.at(0)->getAddress(), QString("rtsp://10.0.0.2/stream"));
        QCOMPARE(back.at(1)->getName(), QString("Maze"));
        // Writing the loaded collection again must give the same text, so nothing is lost or
        // reordered on the way.
        QCOMPARE(back.toXmlString(), xml);

        QSignalSpy any(back.getNotifier(), &CollectionNotifier::itemAnyPropertyChanged);
        back.at(1)->setAddress("x");
        // The spy has to run the event loop here: wait() succeeds only if the signal arrives
        // during the wait, so this notification is not sent from inside the setter.
        QVERIFY(any.wait(TestWaitGuardMs));
        QVERIFY(back.remove(back.at(0)));
        // The item belongs to the first collection. Equal contents do not make it a member of this
        // one, so the removal is refused.
        QVERIFY(!back.remove(a));

        // An empty list still saves successfully and leaves a valid document with an empty
        // Component element, written in either of its two forms.
        QList<NTSettings*> none;
        QVERIFY(NTSettings::saveListFromString(none, file("empty.xml")));
        const QString empty = read(file("empty.xml"));
        QVERIFY(empty.contains("<Component/>") || empty.contains("<Component></Component>"));
    }
};

// The classes with Q_OBJECT are defined in this source file, so the moc output has to be included
// below for the test to link.
TARVEX_TEST_MAIN(TestSettings)
#include "tst_settings.moc"
