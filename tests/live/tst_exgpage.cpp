/*
 * Runs the ExG page as a real widget under Qt Test and checks what it shows, stores and releases.
 * A test normally opens the page through the shared session, connects named devices, changes a
 * setting or clicks a button, and then reads the result back from the page, its grid, its device
 * views or its settings file. Page files are removed before each test, so a stored value has to be
 * written before the page is opened. The session is closed after each test, while the fixture
 * itself lasts for the whole run.
 */
#include "devices/processing/DeviceProcessor.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "display/plot/SignalGraphic.h"
#include "display/scene/VisualSetupWidget.h"
#include "live/connection/ReceiverManager.h"
#include "live/deviceview/DeviceView.h"
#include "live/page/PageGridViewModeWidget.h"
#include "live/page/ScrollableHBox.h"
#include "live/recording/RecorderWidget.h"
#include "support/ExgPageFixture.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"
#include "widgets/layout/NScrollViewer.h"

#include <QComboBox>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedLayout>
#include <QTabWidget>

using namespace ExgPageFixture;

namespace {

// A variant of the page as a derived page makes it: record-all buttons instead of the
// record toggle, and so no camera or annotation tab.
class NoRecorderPage : public PageExG
{
protected:
    // A page built with this answer has a null recordToggle() and two splitter panes instead of
    // three, as aPageWithoutToolTabs checks.
    bool usesCommonRecorder() override { return false; }
};

// Returns the texts in index order, so a comparison with the result checks the order of the
// entries as well as their presence. An empty box gives an empty list.
QStringList comboItems(QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Takes the keys alone, so the result tells which views the grid holds and says nothing about
// whether they are visible.
QStringList gridNames(GridViewWidget* grid)
{
    return grid->widgets().keys();
}

} // namespace

// The ExG page's layout and its device views: the panels and their toggles, the tool
// tabs, the mode bar, and views that follow the connected devices through the three
// view modes.
class TestExgPage : public QObject
{
    Q_OBJECT

    Session exg;
    // These refer to the session's own smart pointers, not to the objects in them, so they stay
    // valid while pages come and go, and page.reset() here empties the session's pointer. The
    // session must stay declared above them, because members are initialised in declaration order.
    std::unique_ptr<GridFixtureModel>& model = exg.model;
    std::unique_ptr<PageExG>& page = exg.page;


private slots:
    void initTestCase()
    {
        // The theme is chosen before the session starts, and a test that switches it has to come
        // back to "light" for those that follow.
        WidgetThemes::select("light");
        exg.start();
    }
    // Qt Test calls this before each test function and each data row, so settings saved by one
    // page don't leak into the next. A test that needs a stored value writes it after this and
    // before exg.open().
    void init() { removePageFiles(); }
    // Runs even when a failed check has returned early from the test. It also follows tests that
    // have already closed or reset the page themselves.
    void cleanup() { exg.close(); }
    // Comes after the last cleanup(), so the model is let go once the session has closed the last
    // page.
    void cleanupTestCase() { model.reset(); }

    void theLayoutOfThePage()
    {
        exg.open();
        QCOMPARE(page->name(), QString("PageEXG"));
        QCOMPARE(page->settings()->getFilepath(), QString("PageEXG.xml"));
        QCOMPARE(page->scene()->getFilepath(), QString("VisualPageEXG.xml"));
        QVERIFY(page->usesDevices() && page->usesCamera());

        QSplitter* splitter = page->panelSplitter();
        // Pane 0 is the devices panel that panelTogglesKeepTheirSetting hides, and pane 2 holds
        // the tool tabs.
        QCOMPARE(splitter->count(), 3);
        QCOMPARE(splitter->widget(2), page->toolTabWidget());
        QTabWidget* tabs = page->toolTabWidget();
        QCOMPARE(tabs->count(), 2);
        QCOMPARE(tabs->tabText(0), QString("Camera"));
        QCOMPARE(tabs->tabText(1), QString("Annotations"));
        QVERIFY(tabs->widget(0)->isAncestorOf(page->cameraWidget()));

        // Left to right: panel toggle, view modes, chooser, view buttons, scales, toggle.
        QHBoxLayout* row = page->modeRow()->rowLayout();
        // The positions are fixed numbers, so an item inserted into the row shifts those after it
        // and breaks these checks. The last toggle is found from the count instead.
        QCOMPARE(row->itemAt(0)->widget(), page->devicesPanelToggle());
        auto* modes = qobject_cast<PageGridViewModeWidget*>(row->itemAt(1)->widget());
        QVERIFY(modes);
        QCOMPARE(modes->modeButtons().keys(), (QList<int>{0, 1, 2}));
        QVERIFY(row->itemAt(2)->widget()->isAncestorOf(page->singleDeviceChooser()));
        QVERIFY(row->itemAt(4)->widget()->isAncestorOf(page->deviceViewButton("Signals")));
        QCOMPARE(row->itemAt(6)->widget(), static_cast<QWidget*>(page->commonScaleWidget()));
        QCOMPARE(row->itemAt(row->count() - 1)->widget(), page->toolsPanelToggle());

        QStackedLayout* stack = page->viewStackLayout();
        QCOMPARE(stack->count(), 2);
        QCOMPARE(stack->currentWidget(), page->grid());
        // The page listens to its settings object: the stack has to change within this call, as no
        // events are delivered before the next check.
        page->settings()->setViewMode(AbstractGridSettings::VisualLayout);
        QCOMPARE(stack->currentWidget(), page->sceneWidget());

        // Recording needs a device; the annotation buttons need a record.
        QVERIFY(!page->recordToggle()->recordButton()->isEnabled());
        auto* annotations = qobject_cast<AnnotationsWidget*>(tabs->widget(1));
        QVERIFY(annotations && !annotations->buttonList()->isEnabled());
        QVERIFY(annotations->editModeButton()->isEnabled());
        exg.connectNames({"A"});
        QVERIFY(page->recordToggle()->recordButton()->isEnabled());
        page->show();
        WidgetGrab::grab(*page, "exg-page");
    }

    void aPageWithoutToolTabs()
    {
        // The page pointer is emptied first, so no open page shares the settings file that is
        // written next.
        page.reset();
        AbstractGridSettings stored(AbstractGridSettings::FileNameForPage(PageExG::PageName));
        // Asks for an open right panel on a page that has none. The splitter must still come up
        // with two panes and two sizes.
        stored.setRightWidgetOpen(true);
        exg.open(new NoRecorderPage());
        QSplitter* splitter = page->panelSplitter();
        QCOMPARE(splitter->count(), 2);
        QCOMPARE(splitter->sizes().size(), 2);
        QVERIFY(!page->recordToggle());
        // The toggle object still exists and can be called, but it has no parent and indexOf()
        // gives -1 for it in the row.
        QVERIFY(!page->toolsPanelToggle()->parent());
        QHBoxLayout* row = page->modeRow()->rowLayout();
        QVERIFY(row->indexOf(page->toolsPanelToggle()) < 0);

        QStringList texts;
        for (QPushButton* button : page->findChildren<QPushButton*>())
            texts << button->text();
        // The leading space is part of the button text, so the match fails without it.
        QVERIFY(texts.contains(" Record all"));
        QVERIFY(texts.contains(" Stop record"));
        // Stays null unless a button matches. The contains() check above has already returned from
        // the test in that case, so the pointer can be used below.
        QPushButton* recordAll = nullptr;
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->text() == " Record all")
                recordAll = button;
        }
        QVERIFY(!recordAll->isEnabled());
        exg.connectNames({"A"});
        QVERIFY(recordAll->isEnabled());
    }

    // The stored word for the second tab is "Labels" although its caption reads "Annotations". A
    // word that matches no tab exactly, including by case, leads to tab 0.
    void lastRightTabChoosesTheTab_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::newRow("labels") << "Labels" << 1;
        QTest::newRow("no such tab") << "StimPack" << 0;
        QTest::newRow("case matters") << "labels" << 0;
        QTest::newRow("camera") << "Camera" << 0;
    }
    void lastRightTabChoosesTheTab()
    {
        QFETCH(QString, stored);
        QFETCH(int, index);
        {
            // The inner scope ends the life of this settings object before the page opens and
            // reads the same file.
            AbstractGridSettings file(AbstractGridSettings::FileNameForPage(PageExG::PageName));
            file.setLastRightTab(stored);
        }
        exg.open();
        QCOMPARE(page->toolTabWidget()->currentIndex(), index);
        // With two tabs, 1 - index is the other one, so the change signal is sure to fire;
        // selecting the current tab again would emit nothing. For the row "Labels" the index goes
        // from 1 to 0 and "Camera" is stored; for "labels" it goes from 0 to 1 and "Labels" is
        // stored.
        page->toolTabWidget()->setCurrentIndex(1 - index);
        const QString chosen = index == 1 ? "Camera" : "Labels";
        QCOMPARE(page->settings()->getLastRightTab(), chosen);
        // Closing the tab keeps the choice.
        exg.close();
        // A new object reloaded from disk shows that the choice reached the file, not just the
        // memory of the closed page.
        AbstractGridSettings file(AbstractGridSettings::FileNameForPage(PageExG::PageName));
        QVERIFY(file.reload());
        QCOMPARE(file.getLastRightTab(), chosen);
    }

    void deviceViewModesFromTheSetting_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("active");
        // Names keep their stored order, a repeat is dropped and so is an unknown name:
        // "Quality;Signals;Quality;Foo" becomes Quality, Signals. With nothing stored, Signals is
        // used.
        QTest::newRow("repeated and unknown names")
            << "Quality;Signals;Quality;Foo" << QStringList{"Quality", "Signals"};
        QTest::newRow("empty") << "" << QStringList{"Signals"};
        QTest::newRow("every view")
            << "Algs;Rhythms;Spectrum;Quality;Signals"
            << QStringList{"Algs", "Rhythms", "Spectrum", "Quality", "Signals"};
    }
    void deviceViewModesFromTheSetting()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, active);
        {
            AbstractGridSettings file(AbstractGridSettings::FileNameForPage(PageExG::PageName));
            // The empty row sets another text first, so that the empty one that follows is a real
            // change from the value the object holds.
            file.setDeviceViewModes(stored.isEmpty() ? "Nothing" : stored);
            if (stored.isEmpty())
                file.setDeviceViewModes(QString());
        }
        exg.open();
        QCOMPARE(page->activeDeviceViews(), active);
        // The page writes the cleaned list back on opening, both in memory and in the file, so the
        // first row is then stored as "Quality;Signals".
        QCOMPARE(page->settings()->getDeviceViewModes(), active.join(';'));
        AbstractGridSettings written(AbstractGridSettings::FileNameForPage(PageExG::PageName));
        written.reload();
        QCOMPARE(written.getDeviceViewModes(), active.join(';'));
        for (const char* view : {"Signals", "Spectrum", "Rhythms", "Quality", "Algs"})
            QCOMPARE(page->deviceViewButton(view)->isChecked(), active.contains(QString(view)));

        // The device is connected after the modes were read, so its new view must take over the
        // active list in the same order.
        exg.connectNames({"A"});
        QCOMPARE(page->views().value("A")->views(), active);
    }

    void theLastViewStaysOn()
    {
        exg.open();
        exg.connectNames({"A"});
        QAbstractButton* signalsButton = page->deviceViewButton("Signals");
        QAbstractButton* spectrum = page->deviceViewButton("Spectrum");
        spectrum->click();
        QCOMPARE(page->activeDeviceViews(), (QStringList{"Signals", "Spectrum"}));
        QCOMPARE(page->views().value("A")->views(), (QStringList{"Signals", "Spectrum"}));
        // The list goes from Signals, Spectrum to Spectrum alone, and the second click would leave
        // it empty. The page then turns Signals on, although Spectrum was the button just clicked.
        signalsButton->click();
        spectrum->click();
        // Unchecking the last one switches the first known view back on.
        QCOMPARE(page->activeDeviceViews(), QStringList{"Signals"});
        QVERIFY(signalsButton->isChecked());
        QVERIFY(!spectrum->isChecked());
        QCOMPARE(page->settings()->getDeviceViewModes(), QString("Signals"));
    }

    void panelTogglesKeepTheirSetting()
    {
        exg.open();
        // isVisible() is false for a child of a window that isn't shown, so the page must be shown
        // before the panels are checked.
        page->show();
        QWidget* devicesPanel = page->panelSplitter()->widget(0);
        QPushButton* toggle = page->devicesPanelToggle();
        QVERIFY(toggle->isChecked());
        QVERIFY(devicesPanel->isVisible());
        QCOMPARE(toggle->toolTip(), QString("Hide devices panel"));

        QSignalSpy saved(page->settings(), &NTSettings::saved);
        toggle->click();
        deliver();
        QVERIFY(!page->settings()->getLeftWidgetOpen());
        QVERIFY(!devicesPanel->isVisible());
        QCOMPARE(toggle->toolTip(), QString("Show devices panel"));
        toggle->click();
        deliver();
        QVERIFY(page->settings()->getLeftWidgetOpen());
        QVERIFY(devicesPanel->isVisible());
        // One save for each of the two clicks; a higher count would mean that applying the state
        // to the widgets writes the settings again.
        QCOMPARE(saved.count(), 2);

        // A theme switch re-applies the toggles without writing the file again.
        WidgetThemes::select("dark");
        WidgetThemes::select("light");
        QCOMPARE(saved.count(), 2);

        page->toolsPanelToggle()->click();
        deliver();
        QVERIFY(!page->toolTabWidget()->isVisible());
        QVERIFY(!page->settings()->getRightWidgetOpen());
    }

    void viewsInDeviceNameOrder()
    {
        exg.open();
        // The devices arrive in reverse order through two separate calls, so the order A, B can't
        // come from the order of connection.
        exg.connectNames({"B"});
        exg.connectNames({"A"});
        QCOMPARE(gridNames(page->grid()), (QStringList{"A", "B"}));
        QCOMPARE(page->views().keys(), (QStringList{"A", "B"}));

        page->settings()->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        QComboBox* chooser = page->singleDeviceChooser();
        QCOMPARE(comboItems(chooser), (QStringList{"A", "B"}));
        // isHidden() reads the widget's own flag, which makes it usable here while the page itself
        // was never shown.
        QVERIFY(!chooser->isHidden());
        // Entering this mode shows the first entry of the chooser; moving the chooser then swaps
        // the view in the grid.
        QCOMPARE(gridNames(page->grid()), QStringList{"A"});
        chooser->setCurrentIndex(1);
        QCOMPARE(gridNames(page->grid()), QStringList{"B"});
        QCOMPARE(page->singleDeviceView(), page->views().value("B"));

        page->settings()->setViewMode(AbstractGridSettings::AllDevicesSignals);
        QVERIFY(chooser->isHidden());
        QVERIFY(!page->singleDeviceView());
        QCOMPARE(gridNames(page->grid()), (QStringList{"A", "B"}));
    }

    void aDeviceShownAloneFollowsTheHeightOfThePage()
    {
        // In this mode the page lays its grid out only when the device or the mode changes;
        // the grid follows a height that changes its columns by itself, and the view it
        // puts back goes on drawing.
        exg.open();
        page->settings()->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        exg.connectNames({"A"});
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        GridViewWidget* grid = page->grid();
        DeviceView* view = page->views().value("A");
        QVERIFY(view);
        QTRY_COMPARE(view->width(), grid->width());

        // The height of the page that the grid doesn't get. Resizing the page to this plus 120
        // leaves the grid about 120 pixels high.
        const int around = page->height() - grid->height();
        page->resize(page->width(), around + 120);
        // The expression is evaluated again on each poll, so it has to cope with a filler label
        // that doesn't exist yet. Once the label sits in the grid, it takes width from the view,
        // which the next check relies on.
        QTRY_COMPARE(grid->fillerLabel() ? grid->fillerLabel()->parentWidget() : nullptr,
                     static_cast<QWidget*>(grid));
        QVERIFY(view->width() < grid->width());
        page->resize(page->width(), 800);
        QTRY_COMPARE(view->width(), grid->width());
        QCOMPARE(grid->rightColumn()->count(), 0);

        SignalGraphic* plot = view->graphic();
        QVERIFY(plot->isVisible());
        // The sweep position is the evidence of drawing: it must move after new data arrives, once
        // the view has been through both resizes.
        const double before = plot->sweepX();
        DeviceProcessor* processor = page->processorByName("A");
        QVERIFY(processor);
        const qsizetype channels = plot->channelNames().size();
        // Emitting the processor's signal by hand feeds the plot without waiting for a device. The
        // block has one list per channel, each with 250 samples of value 1.
        emit processor->dataReady(QList<QList<float>>(channels, QList<float>(250, 1)));
        QTRY_VERIFY(plot->sweepX() != before);
    }

    void aDeviceClickedInItsPanelIsShownAlone()
    {
        exg.open();
        exg.connectNames({"A", "B"});
        // The panels are rebuilt before managers() is read, so that last() picks a current one.
        // Its signal is then emitted directly in place of a mouse click.
        page->rebuildReceiverManagers();
        ReceiverManager* panel = page->managers().last();
        QSignalSpy saved(page->settings(), &NTSettings::saved);
        emit panel->deviceClicked("B");
        QCOMPARE(page->settings()->getViewMode(), AbstractGridSettings::SingleDeviceSignal);
        // The click changes both the mode and the shown device, yet the settings are saved once.
        QCOMPARE(saved.count(), 1);
        QCOMPARE(gridNames(page->grid()), QStringList{"B"});
        QCOMPARE(page->singleDeviceChooser()->currentText(), QString("B"));
        // A name that no view has changes nothing.
        emit panel->deviceClicked("Z");
        QCOMPARE(gridNames(page->grid()), QStringList{"B"});
    }

    void removingTheShownDevice()
    {
        exg.open();
        FakeReceiver* receiver = exg.connectNames({"A", "B"});
        page->settings()->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        // Index 1 is B, the device removed next, so the page has to find another view to show
        // rather than keep an empty grid.
        page->singleDeviceChooser()->setCurrentIndex(1);
        QCOMPARE(gridNames(page->grid()), QStringList{"B"});

        receiver->removeDevice(ReceiverManager::DeviceNamed(receiver, "B"));
        deliver();
        QCOMPARE(gridNames(page->grid()), QStringList{"A"});
        QCOMPARE(comboItems(page->singleDeviceChooser()), QStringList{"A"});
        receiver->removeDevice(ReceiverManager::DeviceNamed(receiver, "A"));
        deliver();
        QVERIFY(gridNames(page->grid()).isEmpty());
        // The test never leaves the single-device mode, so the chooser is hidden here for lack of
        // devices and not because of the mode.
        QVERIFY(page->singleDeviceChooser()->isHidden());
        QVERIFY(page->views().isEmpty());
    }

    void aClearedReceiverTakesItsViews()
    {
        exg.open();
        FakeReceiver* first = exg.connectNames({"A", "B"});
        // C comes from a second receiver, so clearing the first must take A and B and leave this
        // one.
        exg.connectNames({"C"});
        first->clearDevices();
        deliver();
        QCOMPARE(page->views().keys(), QStringList{"C"});
        QCOMPARE(gridNames(page->grid()), QStringList{"C"});
    }

    void splittersMoveTogether()
    {
        exg.open();
        exg.connectNames({"A", "B", "C"});
        // A second view is switched on so that each device has two visible parts with a splitter
        // between them.
        page->deviceViewButton("Spectrum")->click();
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        DeviceView* a = page->views().value("A");
        // A view that emitted this signal while being adjusted would send the change round again.
        // A isn't watched, since the test emits its signal itself.
        QSignalSpy echoB(page->views().value("B"), &DeviceView::splitterResized);
        QSignalSpy echoC(page->views().value("C"), &DeviceView::splitterResized);
        // The hidden views keep their places in the splitter with no width.
        auto shown = [](DeviceView* view) {
            QList<int> sizes = view->splitterSizes();
            sizes.removeAll(0);
            return sizes;
        };
        QCOMPARE(shown(a).size(), 2);
        QList<int> sizes = a->splitterSizes();
        const int width = shown(a)[0] + shown(a)[1];
        // Moves the split to one quarter: parts of 300 and 300 would become 150 and 450. Searching
        // from the front for the first part and from the back for the second keeps them apart even
        // when they are equal.
        sizes[sizes.indexOf(shown(a)[0])] = width / 4;
        sizes[sizes.lastIndexOf(shown(a)[1])] = width - width / 4;
        a->setSplitterSizes(sizes);
        // The signal stands for a drag by the user. It carries the sizes read back from the
        // splitter, which may differ from those requested.
        emit a->splitterResized(a->splitterSizes());
        deliver();
        // Each view shares its own width in the same proportion, and none answers back.
        for (DeviceView* view : page->views()) {
            const QList<int> parts = shown(view);
            QCOMPARE(parts.size(), 2);
            // Allows 0.22 to 0.28 around the wanted quarter, since whole pixels and the splitter's
            // own adjustments keep the ratio from being exact.
            QVERIFY2(qAbs(double(parts[0]) / (parts[0] + parts[1]) - 0.25) < 0.03,
                     qPrintable(view->deviceName()));
        }
        QCOMPARE(echoB.count() + echoC.count(), 0);

        // A new view takes the sizes of the first view in name order.
        exg.connectNames({"D"});
        QCOMPARE(page->views().value("D")->splitterSizes(), a->splitterSizes());
    }

    void antialiasingFollowsTheStudioSetting()
    {
        exg.open();
        exg.connectNames({"A", "B"});
        for (DeviceView* view : page->views())
            QVERIFY(!view->graphic()->antialiasing());
        // The setting belongs to the model and not to the page. It must reach views that already
        // exist as well as C, which is created while it is on.
        model->gridSettings()->setAntialiasing(true);
        for (DeviceView* view : page->views())
            QVERIFY(view->graphic()->antialiasing());
        exg.connectNames({"C"});
        QVERIFY(page->views().value("C")->graphic()->antialiasing());
        model->gridSettings()->setAntialiasing(false);
        for (DeviceView* view : page->views())
            QVERIFY(!view->graphic()->antialiasing());
    }

    void blocksForJsonAreCutToHundredths()
    {
        // Digits past the second are dropped toward zero: 2.789 gives 2.78 where rounding would
        // give 2.79, and -2.789 gives -2.78 where rounding down would give -2.79. An empty list
        // keeps its place as an empty array, so positions still match the input.
        const QJsonArray json = PageExG::floatListsToJson({{2.789f, -2.789f, 0.004f}, {}, {100}});
        QCOMPARE(json.size(), 3);
        QCOMPARE(json[0].toArray(), (QJsonArray{2.78, -2.78, 0.0}));
        QVERIFY(json[1].toArray().isEmpty());
        QCOMPARE(json[2].toArray(), QJsonArray{100.0});
    }

    // "Edit" hands the keyboard to the named editor of the annotation texts; texts typed
    // there and not saved are kept when the tab or the window closes, as every other edit
    // is, and come back as buttons.
    void annotationTextsBeingEditedAreKeptWhenThePageCloses()
    {
        exg.open();
        page->show();
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        QTabWidget* tabs = page->toolTabWidget();
        tabs->setCurrentIndex(1);
        auto* annotations = qobject_cast<AnnotationsWidget*>(tabs->widget(1));
        QVERIFY(annotations);
        // Taken before any typing and called on the spot, so the list can be const and serve later
        // as the expected start of the buttons.
        const QStringList before = [annotations] {
            QStringList texts;
            for (QPushButton* button : annotations->buttons())
                texts << button->text();
            return texts;
        }();
        QPlainTextEdit* editor = annotations->textEditor();
        QVERIFY(!editor->accessibleName().trimmed().isEmpty());
        QTest::mouseClick(annotations->editModeButton(), Qt::LeftButton);
        QTRY_VERIFY(editor->hasFocus());
        // Control+End goes to the end of the whole text and Return opens a new line, so the
        // existing lines stay as they are and the typed one becomes a button of its own.
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, QStringLiteral("Stimulus on"));
        // Closes while the editor is still in use; edit mode is never left, so saving has to come
        // from the closing itself.
        exg.close();
        // Read before the page is opened again, so the text found here can't have been written by
        // the new page.
        QFile file(AnnotationsWidget::FileName);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Stimulus on")),
                 "the texts typed were lost");
        exg.open();
        // The page was rebuilt, so the earlier widget pointers are no longer valid and the new
        // widget has to be looked up.
        auto* again = page->findChild<AnnotationsWidget*>();
        QVERIFY(again);
        QStringList texts;
        for (QPushButton* button : again->buttons())
            texts << button->text();
        QCOMPARE(texts, before + QStringList{QStringLiteral("Stimulus on")});
    }

    void closingTheTabLetsTheViewsGo()
    {
        exg.open();
        exg.connectNames({"A", "B"});
        // A QPointer turns null when its object is destroyed, which lets the test see the deletion
        // without touching freed memory.
        QList<QPointer<DeviceView>> views;
        for (DeviceView* view : page->views())
            views << view;
        QSignalSpy removed(page.get(), &AbstractGridPage::deviceViewRemoved);
        page->deinit();
        QCOMPARE(removed.count(), 2);
        QVERIFY(page->views().isEmpty());
        QVERIFY(!page->cameraWidget());
        // Objects passed to deleteLater() go away when their deferred-delete event is handled. No
        // event loop runs here, so those events are sent explicitly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!views[0] && !views[1]);
        // The page is destroyed after the checks, so the views must have gone through deinit() and
        // not as children of a dying page.
        page.reset();
    }
};

// The test class with Q_OBJECT is declared in a source file, so its moc output has to be included
// after the class for the slots and meta-object to be defined.
TARVEX_TEST_MAIN(TestExgPage)
#include "tst_exgpage.moc"
