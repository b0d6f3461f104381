/*
 * Checks a widget that spreads an object's settings over tabs, one form per category. The tests
 * take the inner QTabWidget, cast its pages back to the list form and compare titles, layouts and
 * tab visibility. Conditions act on two levels: a row hides by its own condition, and a tab leaves
 * when none of its rows is left to show. Text moves between page and object through the event
 * queue, so sendPostedEvents() comes before such a comparison.
 */
#include "support/TestMain.h"

#include "PropertyEditorSettings.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/properties/PropertyTabWidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

namespace {

class UncategorisedSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(int, Width, 3)
public:
    UncategorisedSettings() : NTSettings(QString(), false) {}
};

// Hidden tabs are included: the generator tab has a title in the list even while its rows are all
// hidden.
QStringList titles(QTabWidget* tabs)
{
    QStringList result;
    for (int i = 0; i < tabs->count(); ++i)
        result << tabs->tabText(i);
    return result;
}

} // namespace

class TestPropertyTabs : public QObject
{
    Q_OBJECT
private slots:
    void oneTabPerCategoryInOrder();
    void tabLeavesAndReturnsWithItsRows();
    void editsInTabsReachTheObject();
    void callerTabsAndMovedTabs();
    void layoutsAndEditorsOfCategoryTabs();
    void objectWithoutCategoriesGivesOtherTab();
    void withoutSettingsStaysEmpty();
};

void TestPropertyTabs::oneTabPerCategoryInOrder()
{
    PropertyEditorSettings settings;
    PropertyTabWidget widget(&settings);
    QTabWidget* tabs = widget.getTabWidget();
    QVERIFY(tabs);
    QCOMPARE(titles(tabs), QStringList({"1.Main", "2.Generator", "3.Export", "4.View", "Other"}));
    QCOMPARE(widget.tabCount(), 5);
    // The tab keeps its category beside the title. For the tab titled "Other" that category is
    // empty, so the title alone would not lead back to it.
    QCOMPARE(tabs->tabBar()->tabData(0).toString(), QString("1.Main"));
    QVERIFY(tabs->tabBar()->tabData(4).toString().isEmpty());
    QVERIFY(tabs->styleSheet().contains("QTabBar::tab:disabled {width: 0px;"));

    auto* main = qobject_cast<PropertyListControl*>(tabs->widget(0));
    QVERIFY(main);
    QCOMPARE(main->getViewMode(), PropertyListControl::ViewSingleCategory);
    // Management is on from the start here, whereas a single form leaves it off until asked.
    // Without it the tab could not follow its rows.
    QVERIFY(main->getManageCategoryVisibility());
    QCOMPARE(main->contentsMargins(), QMargins(8, 8, 8, 8));
    QCOMPARE(main->getWidgetInfo(0).name, QString("SignalType"));
}

void TestPropertyTabs::tabLeavesAndReturnsWithItsRows()
{
    PropertyEditorSettings settings;
    PropertyTabWidget widget(&settings);
    QTabWidget* tabs = widget.getTabWidget();
    // A hidden tab keeps its index, so index 1 means the generator tab throughout this test.
    QVERIFY(!tabs->isTabVisible(1)); // Random hides every generator row
    QVERIFY(tabs->isTabVisible(0));

    settings.setSignalType(PropertyEditorSettings::Source::ModulatedSine);
    QVERIFY(tabs->isTabVisible(1));
    auto* generator = qobject_cast<PropertyListControl*>(tabs->widget(1));
    QVERIFY(!generator->getWidgetInfo("Frequency").editor->isHidden());

    settings.setSignalType(PropertyEditorSettings::Source::ECG);
    QVERIFY(!tabs->isTabVisible(1));

    // A tab with rows without conditions never leaves.
    settings.setTitle("");
    settings.setBetweenAnnotations(true);
    QVERIFY(tabs->isTabVisible(2));
}

void TestPropertyTabs::editsInTabsReachTheObject()
{
    PropertyEditorSettings settings;
    PropertyTabWidget widget(&settings);
    auto* exportTab = qobject_cast<PropertyListControl*>(widget.getTabWidget()->widget(2));
    auto* title = qobject_cast<QLineEdit*>(exportTab->getWidgetInfo("Title").editor->getEditor());
    title->setText("Rat 3");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(settings.getTitle(), QString("Rat 3"));

    settings.setTitle("Mouse 1");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(title->text(), QString("Mouse 1"));
}

// Tabs that the caller adds sit among the category tabs but are not counted as such: count() gives
// 6, tabCount() still 5. Lookups by title ignore case and find both kinds.
void TestPropertyTabs::callerTabsAndMovedTabs()
{
    PropertyEditorSettings settings;
    PropertyTabWidget widget(&settings);
    QTabWidget* tabs = widget.getTabWidget();

    auto* sync = new QLabel("sync settings");
    widget.addTab("Sync", sync);
    QCOMPARE(tabs->count(), 6);
    QCOMPARE(widget.tabCount(), 5);
    QCOMPARE(widget.tabIndex("sync"), 5);
    QCOMPARE(widget.tabIndex("4.view"), 3);
    QCOMPARE(widget.tabIndex("Nothing"), -1);

    // Moving Export to the front shifts Main and Generator one place to the right. Main, current
    // at first, would have taken the current index 1 along with it, so 0 means the moved tab was
    // selected.
    widget.moveTab("3.EXPORT", 0, true);
    QCOMPARE(titles(tabs).first(), QString("3.Export"));
    QCOMPARE(tabs->currentIndex(), 0);
    widget.moveTab("Sync", 0, true); // a caller tab has no category
    QCOMPARE(tabs->tabText(0), QString("3.Export"));

    // The generator tab moved to index 2; its visibility still follows its rows.
    QCOMPARE(tabs->tabText(2), QString("2.Generator"));
    QVERIFY(!tabs->isTabVisible(2));
    // The tab has to be found by its page and not by the index it was made with; index 1 now
    // belongs to Main.
    settings.setSignalType(PropertyEditorSettings::Source::DoubleSine);
    QVERIFY(tabs->isTabVisible(2));
    QVERIFY(tabs->isTabVisible(0));
}

void TestPropertyTabs::layoutsAndEditorsOfCategoryTabs()
{
    PropertyEditorSettings settings;
    PropertyTabWidget widget(&settings);
    auto* main = qobject_cast<PropertyListControl*>(widget.getTabWidget()->widget(0));
    QCOMPARE(widget.tabLayout(0), main->getLayout());
    QVERIFY(!widget.tabLayout(-1));
    // Five tabs have the indexes 0 to 4, so 5 is the first one out of range and gives null.
    QVERIFY(!widget.tabLayout(5));

    auto* note = new QLabel("note");
    // Read before the call: row -1 stands for the last row that exists, so no row is added for the
    // note.
    const int lastRow = main->getLayout()->rowCount() - 1;
    widget.addWidgetToLayout(0, note, -1, 2);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    main->getLayout()->getItemPosition(main->getLayout()->indexOf(note), &row, &column, &rowSpan,
                                       &columnSpan);
    QCOMPARE(row, lastRow);
    QCOMPARE(column, 2);
    // The label has a parent of its own because a call with an unknown index does not take it
    // over.
    widget.addWidgetToLayout(9, new QLabel("lost", &widget), 0, 0); // nothing happens

    widget.setPadding(6);
    QCOMPARE(main->getLayout()->contentsMargins(), QMargins(6, 6, 6, 6));
    widget.setEditorsEnabled(false);
    QVERIFY(!main->getWidgetInfo("Channels").editor->isEnabled());
    widget.setEditorsEnabled(true);
    QVERIFY(main->getWidgetInfo("Channels").editor->isEnabled());
}

// An object without any category still gets a tab, since its properties would have no place
// otherwise.
void TestPropertyTabs::objectWithoutCategoriesGivesOtherTab()
{
    UncategorisedSettings settings;
    PropertyTabWidget widget(&settings);
    QCOMPARE(titles(widget.getTabWidget()), QStringList({"Other"}));
    QVERIFY(widget.getTabWidget()->isTabVisible(0));
}

// With null settings no tab widget is made at all. The remaining calls have to cope with that and
// answer with zero, null or nothing.
void TestPropertyTabs::withoutSettingsStaysEmpty()
{
    PropertyTabWidget widget(nullptr);
    QVERIFY(!widget.getTabWidget());
    QCOMPARE(widget.tabCount(), 0);
    QVERIFY(!widget.tabLayout(0));
    widget.setEditorsEnabled(false);
}

TARVEX_TEST_MAIN(TestPropertyTabs)
#include "tst_propertytabs.moc"
#include "moc_PropertyEditorSettings.cpp"
