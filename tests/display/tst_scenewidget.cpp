/*
 * Checks the scene widget and its tiles from geometry up to painted pixels. makeScene() builds a
 * VisualSetup with items and gives it to a VisualSetupWidget, which makes a tile for each item;
 * setProcessors() then binds device chains to tiles by name. Menus are built and triggered
 * directly, without opening them, and the effects are read back from the scene items, the tiles or
 * the fake device. Expected positions follow from a tile 65 pixels wide and high, whose centre
 * offset is 32. Scene and widget are members shared by the tests, and the widget has to go before
 * the scene it points to.
 */
#include "devices/processing/DeviceProcessor.h"
#include "display/headmap/HeadEEGWidget.h"
#include "display/scene/MiniDeviceView.h"
#include "display/scene/VisualSetup.h"
#include "display/scene/VisualSetupWidget.h"
#include "support/FakeDevice.h"
#include "support/MenuEntries.h"
#include "support/SceneItem.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "widgets/charts/GaugeWidget.h"

#include <QAction>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace {

// A device with its processing chain, as the live page hands them to the scene.
struct Chain
{
    // The default channel gives an EMG chain; tests pass other channel names to get an EEG or ECG
    // one.
    Chain(const QString& dir, const QString& name, QStringList channels = {"EMG1"})
        : device(name, channels, 250), processor(&device, dir)
    {
    }
    // Must stay declared before processor: members are built in this order and destroyed in
    // reverse, so the device exists for as long as the processor that holds its address.
    FakeDevice device;
    DeviceProcessor processor;
};

} // namespace

// The scene widget (a picture fitted to the scene's ratio, one tile per placed device,
// placing and removing through menus) and its device tiles.
class TestSceneWidget : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before widget so that the widget, which is given a bare pointer to the scene, is
    // destroyed first.
    std::unique_ptr<VisualSetup> scene;
    std::unique_ptr<VisualSetupWidget> widget;

    // Replaces scene and widget with fresh ones. The settings file is named after the running test
    // function, so data rows of one test share a file while different tests do not.
    void makeScene(const QString& ratio, QSize size, QList<VisualDeviceItem*> items)
    {
        // The old widget still points to the old scene, so it goes before the scene is replaced.
        widget.reset();
        scene = std::make_unique<VisualSetup>(dir.filePath(QTest::currentTestFunction()
                                                           + QStringLiteral(".xml")));
        scene->setAspectRatio(ratio);
        for (VisualDeviceItem* i : items)
            scene->deviceItems().append(i);
        widget = std::make_unique<VisualSetupWidget>();
        // The size is set before the scene is handed over, so the tiles are laid out for it from
        // the start.
        widget->resize(size);
        widget->setVisualSetup(scene.get());
    }

private slots:
    // Qt Test calls this after each test function and each data row, also after a failure. The
    // widget goes first for the same reason as in makeScene().
    void cleanup()
    {
        widget.reset();
        scene.reset();
    }

    // A text without a colon falls back to the picture's ratio, or to 1 without a picture. A text
    // with a colon has to be two positive numbers; otherwise the result is 1 even if a picture is
    // there, so "4:0" with 200x100 gives 1 and not 2.
    void aspectRatioOfTheScene_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<double>("ratio");
        QTest::newRow("16:9") << "16:9" << QSize() << 16.0 / 9;
        QTest::newRow("auto, 400x300") << "auto" << QSize(400, 300) << 4.0 / 3;
        QTest::newRow("auto without picture") << "auto" << QSize() << 1.0;
        QTest::newRow("no colon, picture") << "wide" << QSize(200, 100) << 2.0;
        QTest::newRow("AUTO is no keyword") << "AUTO" << QSize(200, 100) << 2.0;
        QTest::newRow("4:0") << "4:0" << QSize(200, 100) << 1.0;
        QTest::newRow("a:b") << "a:b" << QSize(200, 100) << 1.0;
        QTest::newRow("1:2:3") << "1:2:3" << QSize() << 1.0;
        QTest::newRow("-4:3") << "-4:3" << QSize() << 1.0;
        QTest::newRow(":3") << ":3" << QSize() << 1.0;
    }
    void aspectRatioOfTheScene()
    {
        QFETCH(QString, text);
        QFETCH(QSize, picture);
        QFETCH(double, ratio);
        QImage image;
        // A default QSize is invalid, so those rows pass a null image. The pixels are left unset
        // because only the size counts.
        if (picture.isValid())
            image = QImage(picture, QImage::Format_RGB32);
        QCOMPARE(VisualSetupWidget::AspectRatio(text, image), ratio);
    }

    // The limiting side is filled and the other one is cut to whole pixels and centred. For 16:9
    // in 1000x1000 the height is 562.5, cut to 562, and the top edge is (1000 - 562) / 2 = 219.
    void sceneIsTheLargestCentredRectangle_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("rect");
        QTest::newRow("16:9 in a square") << 16.0 / 9 << QSize(1000, 1000)
                                          << QRect(0, 219, 1000, 562);
        QTest::newRow("4:3 in a square") << 4.0 / 3 << QSize(1000, 1000)
                                         << QRect(0, 125, 1000, 750);
        QTest::newRow("tall in a square") << 0.5 << QSize(1000, 1000) << QRect(250, 0, 500, 1000);
        QTest::newRow("exact fit") << 2.0 << QSize(800, 400) << QRect(0, 0, 800, 400);
    }
    void sceneIsTheLargestCentredRectangle()
    {
        QFETCH(double, ratio);
        QFETCH(QSize, size);
        QFETCH(QRect, rect);
        QCOMPARE(VisualSetupWidget::SceneRect(ratio, size), rect);
    }

    // A placed tile is centred on its point: 0.5 of 1000x750 is (500, 375), less 32 each way gives
    // (468, 343). C-3 at the origin and D-4 with negative coordinates count as unplaced and join
    // the bottom row at 750 - 65 = 685.
    void tilesStandAtTheirPoints()
    {
        makeScene("4:3", QSize(1000, 750),
                  {sceneItem("A-1", 0.5, 0.5), sceneItem("B-2", -1, -1), sceneItem("C-3", 0, 0),
                   sceneItem("D-4", -0.2, -0.5)});
        QCOMPARE(widget->sceneRect(), QRect(0, 0, 1000, 750));
        QCOMPARE(widget->tiles().size(), 4);
        QCOMPARE(widget->tile("A-1")->pos(), QPoint(468, 343));
        // Unplaced tiles form a row along the bottom, half a tile apart.
        QCOMPARE(widget->tile("B-2")->pos(), QPoint(0, 685));
        QCOMPARE(widget->tile("C-3")->pos(), QPoint(32, 685));
        // The row advances by 32 for each unplaced tile, in item order. A-1 is placed and takes no
        // slot, so D-4 is third at 64.
        QCOMPARE(widget->tile("D-4")->pos(), QPoint(64, 685));

        widget->resize(1000, 500);
        scene->setAspectRatio("2:1");
        // Qt holds back the resize event of a hidden widget until it is shown, so the test asks
        // for the new layout itself.
        widget->relayout();
        QCOMPARE(widget->sceneRect(), QRect(0, 0, 1000, 500));
        QCOMPARE(widget->tile("B-2")->pos(), QPoint(0, 435));
        QCOMPARE(widget->tile("D-4")->pos(), QPoint(64, 435));
        QCOMPARE(widget->tile("A-1")->pos(), QPoint(468, 218));
    }

    void aNewPictureMovesTheTiles()
    {
        QImage picture(400, 300, QImage::Format_RGB32);
        picture.fill(QColor(0, 128, 0));
        const QString path = dir.filePath("picture.png");
        QVERIFY(picture.save(path));
        makeScene("auto", QSize(1000, 1000), {sceneItem("A-1", 0.5, 0.5)});
        // No picture is set yet, so "auto" means ratio 1 and the scene fills the square.
        QCOMPARE(widget->sceneRect(), QRect(0, 0, 1000, 1000));
        scene->setBackgroundImage(path);
        // The new ratio applies within the setter call, with no event loop turn. 400x300 fits as
        // 1000x750 with 125 free above, which puts the tile at 125 + 375 - 32 = 468.
        QCOMPARE(widget->sceneRect(), QRect(0, 125, 1000, 750));
        QCOMPARE(widget->tile("A-1")->pos(), QPoint(468, 468));

        // The picture is read once: a file replaced on disk keeps the first picture.
        QImage other(100, 300, QImage::Format_RGB32);
        other.fill(Qt::red);
        QVERIFY(other.save(path));
        widget->relayout();
        // Reading the file again would give ratio 1:3 and a scene about 333 pixels wide.
        QCOMPARE(widget->sceneRect(), QRect(0, 125, 1000, 750));

        QList<QSize> prepainted;
        // The signal hands over the size of the scene, not of the widget, and a painter whose
        // origin is the scene's corner.
        connect(widget.get(), &VisualSetupWidget::prepaint, this,
                [&prepainted](QPainter& painter, int w, int h) {
                    prepainted << QSize(w, h);
                    painter.fillRect(0, 0, 10, 10, Qt::blue);
                });
        const QImage shown = WidgetGrab::grab(*widget, "scene-picture");
        // One grab must emit the signal exactly once, with 1000x750 and not the widget's
        // 1000x1000.
        QCOMPARE(prepainted, QList<QSize>{QSize(1000, 750)});
        QCOMPARE(shown.pixelColor(20, 500), QColor(0, 128, 0));
        // Row 50 lies in the strip above the scene, which starts at 125, so the picture must not
        // reach it.
        QVERIFY(shown.pixelColor(20, 50) != QColor(0, 128, 0));
        // What listeners draw lands in scene coordinates.
        QCOMPARE(shown.pixelColor(5, 130), QColor(Qt::blue));
    }

    // A picture that cannot be loaded counts as no picture: ratio 1 in 1000x500 is a 500 pixel
    // square starting at x = 250.
    void anUnreadablePictureGivesRatioOne()
    {
        makeScene("auto", QSize(1000, 500), {sceneItem("A-1", 0.5, 0.5)});
        scene->setBackgroundImage(dir.filePath("missing.png"));
        QCOMPARE(widget->sceneRect(), QRect(250, 0, 500, 500));
    }

    // Chains are matched to items by device name. Known-1 keeps its item, Fresh-2 gets a new one
    // at -1, -1, and the chain without a device adds nothing.
    void chainsWithoutItemsGetOneUnplacedItem()
    {
        makeScene("auto", QSize(600, 400), {sceneItem("Known-1", 0.3, 0.3)});
        Chain known(dir.path(), "Known-1");
        Chain fresh(dir.path(), "Fresh-2");
        DeviceProcessor deviceless(nullptr, dir.path());
        widget->setProcessors({&known.processor, &fresh.processor, &deviceless});
        QCOMPARE(scene->itemList().size(), 2);
        VisualDeviceItem* added = scene->findItem("Fresh-2");
        QVERIFY(added);
        QCOMPARE(added->getx(), -1.0);
        QCOMPARE(added->gety(), -1.0);
        QCOMPARE(widget->tile("Fresh-2")->processor(), &fresh.processor);
        QCOMPARE(widget->tile("Known-1")->processor(), &known.processor);
        // Read without waiting: the new item must already be in the file when setProcessors()
        // returns.
        VisualSetup saved(scene->getFilepath());
        saved.reload();
        QVERIFY(saved.findItem("Fresh-2"));

        // Binding the same chains again must find the item added before instead of adding a second
        // one.
        widget->setProcessors({&known.processor, &fresh.processor});
        QCOMPARE(scene->itemList().size(), 2);
        QCOMPARE(widget->tiles().size(), 2);
        // Unbinding leaves the tiles.
        widget->setProcessors({});
        // The tile must drop its processor pointer, while the tile itself and its item stay in the
        // scene.
        QVERIFY(!widget->tile("Fresh-2")->processor());
    }

    void sceneMenuPlacesADevice()
    {
        makeScene("2:1", QSize(1000, 500),
                  {sceneItem("B-2", 0.1, 0.1, "arm"), sceneItem("A-1", -1, -1), sceneItem("B-2", 0.2, 0.2)});
        // The caller owns the returned menu. The point is in widget pixels and is remembered for
        // placing: (250, 400) in a 1000x500 scene is (0.25, 0.8).
        std::unique_ptr<QMenu> menu(widget->buildSceneMenu(QPoint(250, 400)));
        QVERIFY(menu);
        QCOMPARE(menuTexts(menu.get()),
                 QStringList({"Place device", "-", "Сбросить положение всех устройств"}));
        QMenu* place = menu->actions().first()->menu();
        // The submenu lists titles sorted and without repeats, although the scene holds B-2 twice
        // and before A-1.
        QCOMPARE(menuTexts(place), QStringList({"A-1", "B-2"}));

        QSignalSpy moved(widget.get(), &VisualSetupWidget::deviceRepositioned);
        menuEntry(place, "A-1")->trigger();
        // Single precision, as the widget computes the point.
        QCOMPARE(scene->findItem("A-1")->getx(), double(0.25f));
        QCOMPARE(scene->findItem("A-1")->gety(), double(0.8f));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.first().at(0).toString(), QString("A-1"));
        QCOMPARE(moved.first().at(1).toPointF(), QPointF(0.25f, 0.8f));
        // The tile follows at once: (250, 400) less the centre offset of 32.
        QCOMPARE(widget->tile("A-1")->pos(), QPoint(218, 368));

        menuEntry(menu.get(), "Сбросить положение всех устройств")->trigger();
        // The reset reaches both items titled B-2 and also clears descriptions, such as the "arm"
        // of the first.
        for (VisualDeviceItem* i : scene->itemList()) {
            QCOMPARE(i->getx(), 0.0);
            QCOMPARE(i->gety(), 0.0);
            QVERIFY(i->getDesc().isEmpty());
        }
    }

    // The result is null, not an empty menu, both without a scene and with a scene that has no
    // items, so callers have to check it.
    void noSceneMenuWithoutSceneOrItems()
    {
        VisualSetupWidget bare;
        QVERIFY(!bare.buildSceneMenu(QPoint(1, 1)));
        makeScene("auto", QSize(300, 300), {});
        QVERIFY(!widget->buildSceneMenu(QPoint(1, 1)));
    }

    // The two removal entries depend on the device being absent, the reset entry on the item being
    // placed, and neither depends on the other. The flash entry depends on the name and brings its
    // own separator.
    void tileMenuByPresenceAndPlace_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QStringList>("menu");
        const QString remove = "Remove this device from view";
        const QString removeAll = "Remove all not present devices from view";
        const QString reset = "Reset device position";
        QTest::newRow("absent, placed") << "A-1" << 0.5 << 0.5 << false
                                        << QStringList{"A-1", "-", remove, removeAll, reset};
        QTest::newRow("absent, at the origin") << "A-1" << 0.0 << 0.0 << false
                                               << QStringList{"A-1", "-", remove, removeAll};
        QTest::newRow("present, new") << "A-1" << -1.0 << -1.0 << true
                                      << QStringList{"A-1", "-"};
        QTest::newRow("present, outside") << "A-1" << -0.2 << -0.5 << true
                                          << QStringList{"A-1", "-"};
        QTest::newRow("present, placed") << "A-1" << 0.0 << 0.4 << true
                                         << QStringList{"A-1", "-", reset};
        QTest::newRow("flashable node") << "Emg-Trov-7" << -1.0 << -1.0 << true
                                        << QStringList{"Emg-Trov-7", "-", "-", "Device flash"};
    }
    void tileMenuByPresenceAndPlace()
    {
        QFETCH(QString, name);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, present);
        QFETCH(QStringList, menu);
        makeScene("auto", QSize(400, 400), {sceneItem(name, x, y)});
        MiniDeviceView* t = widget->tile(name);
        // A pushed value is enough to make a tile present, so no chain is needed here.
        if (present)
            widget->setDeviceValue(name, 0.5);
        std::unique_ptr<QMenu> shown(widget->buildTileMenu(t));
        QCOMPARE(menuTexts(shown.get()), menu);
        // The first entry shows the device name as a heading and cannot be chosen.
        QVERIFY(!shown->actions().first()->isEnabled());
    }

    void tileMenuRemovesAndResets()
    {
        makeScene("auto", QSize(400, 400),
                  {sceneItem("A-1", 0.5, 0.5, "arm"), sceneItem("B-2", 0.2, 0.2), sceneItem("C-3", -1, -1)});
        // A guarded pointer, because the reset below replaces the tiles and this one must be seen
        // to go.
        QPointer<MiniDeviceView> a = widget->tile("A-1");

        std::unique_ptr<QMenu> menu(widget->buildTileMenu(a));
        menuEntry(menu.get(), "Reset device position")->trigger();
        VisualDeviceItem* reset = scene->findItem("A-1");
        QCOMPARE(reset->getx(), 0.0);
        QVERIFY(reset->getDesc().isEmpty());
        // Deferred deletions wait for an event loop, which does not run here, so they are
        // delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a);

        // The tile is looked up again by name because the earlier one no longer exists.
        menu.reset(widget->buildTileMenu(widget->tile("A-1")));
        menuEntry(menu.get(), "Remove this device from view")->trigger();
        QVERIFY(!scene->findItem("A-1"));
        QCOMPARE(widget->tiles().size(), 2);

        // Rebuilt tiles lose pushed values: the viewer pushes them again.
        widget->setDeviceValue("C-3", 0.1);
        // Opened on B-2, yet the entry acts on the whole scene: B-2 goes, while C-3 stays because
        // of the value pushed just before.
        menu.reset(widget->buildTileMenu(widget->tile("B-2")));
        menuEntry(menu.get(), "Remove all not present devices from view")->trigger();
        QVERIFY(!scene->findItem("B-2"));
        QCOMPARE(scene->itemList().size(), 1);
        QCOMPARE(widget->tiles().size(), 1);
        QCOMPARE(widget->tiles().first()->name(), QString("C-3"));
    }

    // The name is in capitals here and in mixed case in the menu test; both must offer the flash
    // entry. Triggering it must send exactly one command to the device behind the bound chain.
    void flashBlinksTheBoundDevice()
    {
        makeScene("auto", QSize(400, 400), {sceneItem("EMG-TROV-2", 0.5, 0.5)});
        Chain node(dir.path(), "EMG-TROV-2");
        widget->setProcessors({&node.processor});
        std::unique_ptr<QMenu> menu(widget->buildTileMenu(widget->tile("EMG-TROV-2")));
        menuEntry(menu.get(), "Device flash")->trigger();
        QCOMPARE(node.device.commands, QStringList{"blink"});
    }

    // A number after a hyphen or a word in parentheses becomes the label, and the parentheses win
    // when both occur. A name ending in a blank gives an empty label, and a name without
    // separators is used whole.
    void tileLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("word-number") << "word-1234" << "1234";
        QTest::newRow("parentheses") << "X-12 (EMG)" << "EMG";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("trailing blank") << "Name " << "";
        QTest::newRow("plain") << "Calyo" << "Calyo";
    }
    void tileLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        MiniDeviceView t;
        t.setName(name);
        QCOMPARE(t.shortName(), label);
        // Shortening affects the label only; tiles are still looked up by the full name.
        QCOMPARE(t.name(), name);
    }

    // The outer circle grows and the inner one shrinks with the level, the inner by 14 per 1.0.
    // Levels are not limited to 1: at 2.5 the inner radius is 14 - 35 = -21.
    void levelCircles_data()
    {
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::newRow("silent") << 0.0f << 15 << 14;
        QTest::newRow("full") << 1.0f << 32 << 0;
        QTest::newRow("half") << 0.5f << 23 << 7;
        QTest::newRow("pushed 2.5") << 2.5f << 59 << -21;
    }
    void levelCircles()
    {
        QFETCH(float, level);
        QFETCH(int, outer);
        QFETCH(int, inner);
        QCOMPARE(MiniDeviceView::OuterRadius(MiniDeviceView::TileSize - 1, level), outer);
        QCOMPARE(MiniDeviceView::InnerRadius(level), inner);
    }

    // With the range 3 to 15, a peak of 9 counts as (9 - 3) / 12 = 0.5. The level is the mean of
    // such values over the last five blocks.
    void levelIsTheMeanOfTheLastFiveBlocks()
    {
        Chain emg(dir.path(), "EMG-1");
        QVERIFY(emg.processor.hasEMG());
        MiniDeviceView t;
        t.setLevelRange(3, 15);
        t.setProcessor(&emg.processor);
        // Emits one block whose first channel has its peak in the middle. The 100 in the second
        // channel would push the level far up if that channel were counted.
        auto peak = [&emg](float value) {
            emit emg.processor.dataReady({{value - 1, value, value - 2}, {100.0f}});
        };
        for (int i = 0; i < 5; ++i)
            peak(9);
        QCOMPARE(t.level(), 0.5f);
        peak(15);
        // Four blocks at 0.5 and one at 1.0 make 3.0 / 5 = 0.6, so the oldest block has dropped
        // out.
        QCOMPARE(t.level(), 0.6f);
        // A peak below the range counts by its distance.
        for (int i = 0; i < 5; ++i)
            peak(-3);
        // A peak of -3 is 6 away from the minimum, so it counts as 6 / 12 = 0.5; five of them push
        // out all earlier blocks.
        QCOMPARE(t.level(), 0.5f);
        emit emg.processor.dataReady({});
        // A block without channels is skipped, not counted as silence, which would have lowered
        // the mean.
        QCOMPARE(t.level(), 0.5f);
        t.setProcessor(nullptr);
        peak(15);
        // After unbinding, further blocks must not reach the tile, and the last level stays.
        QCOMPARE(t.level(), 0.5f);
    }

    // Both limits are raised to zero, so the range may end up with no width at all.
    void rangeIsNeverNegative()
    {
        MiniDeviceView t;
        t.setLevelRange(-5, -1);
        QCOMPARE(t.levelMin(), 0.0f);
        QCOMPARE(t.levelMax(), 0.0f);
    }

    // A bound chain alone does not make a tile present; its device has to be connected. A pushed
    // value does so without a chain, even a negative one, which is kept as the level unchanged.
    void presence()
    {
        Chain emg(dir.path(), "EMG-1");
        MiniDeviceView t;
        QVERIFY(!t.isPresent());
        t.setProcessor(&emg.processor);
        QVERIFY(!t.isPresent());
        emg.device.changeState(AbstractDevice::CONNECTED);
        QVERIFY(t.isPresent());
        MiniDeviceView pushed;
        pushed.setValue(-4);
        QVERIFY(pushed.isPresent());
        QCOMPARE(pushed.level(), -4.0f);
    }

    void eegChainGetsAHeadMap()
    {
        Chain eeg(dir.path(), "Calyo-42", {"O1", "O2", "T3", "T4"});
        QVERIFY(eeg.processor.isEEG());
        MiniDeviceView t;
        t.setName("Calyo-42");
        t.setProcessor(&eeg.processor);
        auto* head = qobject_cast<HeadEEGWidget*>(t.headWidget());
        QVERIFY(head);
        QCOMPARE(head->parentWidget(), &t);
        // A margin of 2 on each side of the 65 pixel tile leaves 61.
        QCOMPARE(head->geometry(), QRect(2, 2, 61, 61));
        QCOMPARE(head->rotation(), 180);
        QVERIFY(!head->showNames());
        QVERIFY(!head->showCross());
        // The head map carries the tile's short label, not the full name.
        QCOMPARE(head->title(), QString("42"));
        // The tile shows meditation above concentration, the device view the other way.
        auto* gauges = qobject_cast<QVBoxLayout*>(head->contentWidget()->layout());
        QVERIFY(gauges);
        QCOMPARE(gauges->spacing(), 4);
        QCOMPARE(gauges->itemAt(0)->widget()->objectName(), QString("meditation"));
        QCOMPARE(gauges->itemAt(1)->widget()->objectName(), QString("concentration"));

        // A chain of another kind leaves the head map where it is.
        Chain emg(dir.path(), "EMG-1");
        t.setProcessor(&emg.processor);
        QCOMPARE(t.headWidget(), head);
        // Binding the EEG chain again builds a new head map, so a pointer obtained earlier must
        // not be used after this call.
        t.setProcessor(&eeg.processor);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(t.headWidget() != head);
    }

    void tilesPaintTheirState()
    {
        QWidget host;
        host.resize(300, 80);
        // Adding the tile to host also makes host its owner, which is why the tiles are created
        // with plain new. Steps of 70 leave 5 pixels between tiles.
        auto paint = [&host](MiniDeviceView* t, int x) {
            t->setParent(&host);
            t->move(x, 0);
        };
        auto* calyo = new MiniDeviceView();
        calyo->setName("Calyo-7");
        paint(calyo, 0);
        auto* absent = new MiniDeviceView();
        absent->setName("EMG-3");
        paint(absent, 70);
        auto* pushed = new MiniDeviceView();
        pushed->setName("EMG-4");
        pushed->setValue(1);
        paint(pushed, 140);
        Chain ecg(dir.path(), "Belt-5", {"ECG"});
        ecg.device.changeState(AbstractDevice::CONNECTED);
        auto* heart = new MiniDeviceView();
        heart->setName("Belt-5");
        heart->setProcessor(&ecg.processor);
        paint(heart, 210);

        const QImage shown = WidgetGrab::grab(host, "scene-tiles");
        // The black band of an EEG tile without its chain; the reddish dot of an absent
        // device; the outer ring of a full level; the heart of an ECG device.
        QCOMPARE(shown.pixelColor(4, 33), QColor(Qt::black));
        QCOMPARE(shown.pixelColor(70 + 33, 33 - 10), QColor(0x99, 0x66, 0x66));
        // This pixel is about 28 left of the tile's centre: inside the radius of 32 for a full
        // level, but outside the 15 of a silent one.
        QCOMPARE(shown.pixelColor(140 + 4, 33), QColor(0x11, 0x55, 0x99));
        QCOMPARE(shown.pixelColor(210 + 33, 33 + 15), QColor(0xCC, 0x33, 0x00));
    }
};

// As in the other test, the moc output has to follow the class, because the class is defined in a
// .cpp file.
TARVEX_TEST_MAIN(TestSceneWidget)
#include "tst_scenewidget.moc"
