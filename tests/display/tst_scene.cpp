/*
 * Checks how a scene's device items behave in memory and how they travel to and from the settings
 * file. The typical path is to append items from sceneItem() to one VisualSetup, then open the
 * same path in a second one and call reload(), so the comparison is made on what was written and
 * not on shared objects. Changes of the list are on disk when the call returns, while changes of
 * an item are saved through the event loop, so a test waits for saved() before it reads the file.
 * The tests share one temporary directory and stay independent by using different file names.
 */
#include "display/scene/VisualDeviceItem.h"
#include "display/scene/VisualSetup.h"
#include "support/SceneItem.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// contains() check in the caller.
QString read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The scene of a live page: placed devices kept as one Component document inside the
// scene's own settings file, saved on every change of an item or of the list.
class TestScene : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // The stored range is -100 to 100, far wider than the scene itself: 150 becomes 100 and -250
    // becomes -100, while 0.25 is kept unrounded.
    void itemSettersClampAndNotifyOnce_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::addColumn<int>("notified");
        QTest::newRow("above the maximum") << 0.0 << 150.0 << 100.0 << 1;
        QTest::newRow("below the minimum") << 0.0 << -250.0 << -100.0 << 1;
        QTest::newRow("same value") << 0.4 << 0.4 << 0.4 << 0;
        QTest::newRow("a fraction") << 0.0 << 0.25 << 0.25 << 1;
    }
    void itemSettersClampAndNotifyOnce()
    {
        QFETCH(double, start);
        QFETCH(double, value);
        QFETCH(double, stored);
        QFETCH(int, notified);
        VisualDeviceItem it;
        // The start value is set before the spies exist, so its own notification is not counted.
        it.setx(start);
        QSignalSpy changed(&it, &VisualDeviceItem::changedx);
        QSignalSpy any(&it, &AbstractSettings::propertyChanged);
        it.setx(value);
        QCOMPARE(it.getx(), stored);
        QCOMPARE(changed.count(), notified);
        QCOMPARE(any.count(), notified);
    }

    // Both rows start at x = 0.4 and move to the origin, so x changes each time without a signal.
    // Only the row with y = 0.7 expects one, carrying the name "y".
    void setPositionNotifiesOnlyForY_data()
    {
        QTest::addColumn<double>("y0");
        QTest::addColumn<int>("notified");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("only x changes") << 0.0 << 0 << QStringList();
        QTest::newRow("y changes too") << 0.7 << 1 << QStringList{"y"};
    }
    void setPositionNotifiesOnlyForY()
    {
        QFETCH(double, y0);
        QFETCH(int, notified);
        QFETCH(QStringList, names);
        std::unique_ptr<VisualDeviceItem> it(sceneItem("Dev", 0.4, y0));
        QSignalSpy any(it.get(), &AbstractSettings::propertyChanged);
        it->setPosition(0, 0);
        QCOMPARE(it->getx(), 0.0);
        QCOMPARE(it->gety(), 0.0);
        QCOMPARE(any.count(), notified);
        QStringList seen;
        for (const QList<QVariant>& args : any)
            seen << args.first().toString();
        QCOMPARE(seen, names);
        // Moving an item to the origin makes it unplaced again, because neither coordinate is
        // above zero.
        QVERIFY(!it->isPlaced());
    }

    // One positive coordinate is enough: (0, 0.5) counts as placed, and so does (1.3, -0.1)
    // although it lies outside the scene. (-0.2, -0.5) does not, so negative positions behave like
    // the -1, -1 of a new item.
    void placedMeansAnyCoordinateAboveZero_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("placed");
        QTest::newRow("origin") << 0.0 << 0.0 << false;
        QTest::newRow("new item") << -1.0 << -1.0 << false;
        QTest::newRow("outside, negative") << -0.2 << -0.5 << false;
        QTest::newRow("left edge, halfway down") << 0.0 << 0.5 << true;
        QTest::newRow("right of the scene") << 1.3 << -0.1 << true;
    }
    void placedMeansAnyCoordinateAboveZero()
    {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, placed);
        std::unique_ptr<VisualDeviceItem> it(sceneItem("Dev", x, y));
        QCOMPARE(it->isPlaced(), placed);
    }

    // The titles are appended as C, A, B so that any sorting on the way to the file or back would
    // show.
    void fileKeepsItemsInDocumentOrder()
    {
        const QString path = dir.filePath("VisualPageEXG.xml");
        {
            VisualSetup scene(path);
            scene.setBackgroundImage("maze.png");
            scene.setAspectRatio("16:9");
            scene.deviceItems().append(sceneItem("C-3", 0.1, 0.2, "third"));
            scene.deviceItems().append(sceneItem("A-1", 0.5, 0.5));
            scene.deviceItems().append(sceneItem("B-2", -1, -1));
        }
        const QString text = read(path);
        QVERIFY(text.contains("DeviceItems"));
        // The item list is a complete XML document stored as text within another one, so its
        // opening bracket must appear escaped.
        QVERIFY2(text.contains("&lt;Component"), qPrintable(text));

        VisualSetup back(path);
        QVERIFY(back.reload());
        QCOMPARE(back.getBackgroundImage(), QString("maze.png"));
        QCOMPARE(back.getAspectRatio(), QString("16:9"));
        // The subtitle colour was not set above, so this is the default, which has to survive a
        // save and reload.
        QCOMPARE(back.getSubtitleColor(), QColor("#00AACC"));
        QCOMPARE(back.itemList().size(), 3);
        QCOMPARE(back.itemList()[0]->getTitle(), QString("C-3"));
        QCOMPARE(back.itemList()[0]->getDesc(), QString("third"));
        QCOMPARE(back.itemList()[0]->gety(), 0.2);
        QCOMPARE(back.itemList()[1]->getTitle(), QString("A-1"));
        QCOMPARE(back.itemList()[2]->getx(), -1.0);
    }

    // The Component root is only a wrapper: three VisualDeviceItem children must give three items,
    // not four. The children leave out different fields, which must not shift values to a
    // neighbour.
    void componentElementNeverBecomesAnItem()
    {
        VisualSetup scene(dir.filePath("component.xml"));
        scene.setDeviceItems("<Component><VisualDeviceItem><x>0.3</x><Title>A</Title>"
                             "</VisualDeviceItem><VisualDeviceItem><Title>B</Title>"
                             "</VisualDeviceItem><VisualDeviceItem><y>2</y><Title>C</Title>"
                             "<Desc>c</Desc></VisualDeviceItem></Component>");
        QCOMPARE(scene.itemList().size(), 3);
        QCOMPARE(scene.itemList()[0]->getx(), 0.3);
        QCOMPARE(scene.itemList()[1]->getTitle(), QString("B"));
        // A y of 2 lies below the scene but within the stored range, so it is read unchanged.
        QCOMPARE(scene.itemList()[2]->gety(), 2.0);
        QCOMPARE(scene.itemList()[2]->getDesc(), QString("c"));
        // The text it gives back reads in again as the same items.
        VisualSetup copy(QString{});
        copy.setDeviceItems(scene.getDeviceItems());
        QCOMPARE(copy.getDeviceItems(), scene.getDeviceItems());
    }

    void everyItemChangeSavesTheScene()
    {
        const QString path = dir.filePath("saves.xml");
        VisualSetup scene(path);
        scene.deviceItems().append(sceneItem("Dev", -1, -1));
        // No event loop has run since append(), so this holds only because a change of the list
        // saves at once.
        QVERIFY(read(path).contains("Dev"));

        QSignalSpy saved(&scene, &NTSettings::saved);
        scene.findItem("Dev")->sety(0.6);
        // Item changes reach the scene through the event loop.
        QVERIFY(saved.wait(TestWaitGuardMs));
        VisualSetup back(path);
        back.reload();
        QCOMPARE(back.findItem("Dev")->gety(), 0.6);

        // A move of x alone is silent and reaches the file with the next notified change.
        scene.findItem("Dev")->setPosition(0.3, 0.6);
        // Gives a queued save the chance to run. Without it, the old x in the file could merely
        // mean that the save was still pending.
        QCoreApplication::processEvents();
        VisualSetup unchanged(path);
        unchanged.reload();
        // y was already 0.6, so setPosition() had nothing to notify and the file still holds the x
        // from append().
        QCOMPARE(unchanged.findItem("Dev")->getx(), -1.0);
        // A save writes the whole scene, so the notification for the description also carries the
        // silent x = 0.3 to the file.
        scene.findItem("Dev")->setDesc("left arm");
        QVERIFY(saved.wait(TestWaitGuardMs));
        VisualSetup later(path);
        later.reload();
        QCOMPARE(later.findItem("Dev")->getx(), 0.3);

        // Like append(), remove() saves before it returns, so the file can be read without
        // waiting.
        QVERIFY(scene.deviceItems().remove(scene.findItem("Dev")));
        VisualSetup emptied(path);
        emptied.reload();
        QVERIFY(emptied.itemList().isEmpty());
    }

    // Items created by reload() must be connected to the scene just like appended ones, or edits
    // after a restart would not be saved.
    void readItemsStayLinkedToTheFile()
    {
        const QString path = dir.filePath("linked.xml");
        {
            VisualSetup scene(path);
            scene.deviceItems().append(sceneItem("Dev", 0.2, 0.2));
        }
        VisualSetup scene(path);
        scene.reload();
        QSignalSpy saved(&scene, &NTSettings::saved);
        scene.findItem("Dev")->setTitle("Renamed");
        QVERIFY(saved.wait(TestWaitGuardMs));
        QVERIFY(read(path).contains("Renamed"));
    }

    void aFileWithoutItemsLeavesTheList()
    {
        const QString path = dir.filePath("noitems.xml");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><VisualSetup><AspectRatio>4:3</AspectRatio>"
                   "</VisualSetup>");
        // Closing flushes the buffered text to disk before the scene reads the same path.
        file.close();
        VisualSetup scene(path);
        // With automatic saving on, append() would overwrite the handwritten file and reload()
        // would then find an item list in it.
        scene.setAutoSave(false);
        scene.deviceItems().append(sceneItem("Kept", 0.1, 0.1));
        QVERIFY(scene.reload());
        QCOMPARE(scene.getAspectRatio(), QString("4:3"));
        // A missing DeviceItems element means "no statement about items", not "no items", so the
        // appended one stays while the ratio is taken from the file.
        QCOMPARE(scene.itemList().size(), 1);
    }

    void findItemTakesTheFirstOfATitle()
    {
        // The braces matter: with QString() in their place this line would declare a function
        // instead of an object.
        VisualSetup scene(QString{});
        scene.deviceItems().append(sceneItem("Twin", 0.1, 0.1, "first"));
        scene.deviceItems().append(sceneItem("Twin", 0.2, 0.2, "second"));
        QCOMPARE(scene.findItem("Twin")->getDesc(), QString("first"));
        // Titles must match exactly, including case and trailing blanks; without a match the
        // result is null.
        QVERIFY(!scene.findItem("twin"));
        QVERIFY(!scene.findItem("Twin "));
    }

    void copyIntoARecordKeepsTheScenesOwnFile()
    {
        const QString own = dir.filePath("VisualPageCopy.xml");
        const QString record = dir.filePath("Scene.xml");
        VisualSetup scene(own);
        scene.deviceItems().append(sceneItem("Dev", 0.5, 0.25, "arm"));
        QVERIFY(scene.saveAs(record));
        // saveAs() writes a copy without adopting its path, so later automatic saves still go to
        // the scene's own file.
        QCOMPARE(scene.getFilepath(), own);

        VisualSetup copy(record);
        copy.reload();
        VisualDeviceItem* placed = copy.findItem("Dev");
        QVERIFY(placed);
        QCOMPARE(placed->getx(), 0.5);
        QCOMPARE(placed->gety(), 0.25);
        QCOMPARE(placed->getDesc(), QString("arm"));

        scene.findItem("Dev")->setx(0.9);
        // Creating the spy after setx() is early enough, because the save runs only once wait()
        // turns the event loop.
        QSignalSpy saved(&scene, &NTSettings::saved);
        QVERIFY(saved.wait(TestWaitGuardMs));
        VisualSetup stillCopy(record);
        stillCopy.reload();
        // The record must stay at 0.5 while the live scene has moved on to 0.9.
        QCOMPARE(stillCopy.findItem("Dev")->getx(), 0.5);
    }

    void fileNameOfAPage()
    {
        QCOMPARE(VisualSetup::FileNameForPage("PageEXG"), QString("VisualPageEXG.xml"));
    }
};

// A class with Q_OBJECT defined in a .cpp file needs its moc output included after the class
// definition, or the test would not link.
TARVEX_TEST_MAIN(TestScene)
#include "tst_scene.moc"
