/*
 * Checks a form that lists an object's settings as rows of header and editor: row order, choice of
 * editor, visibility conditions, and the traffic between editors and object. Each test builds its
 * own settings object and form, so a change made in one test cannot reach another. Changes enter
 * through an editor or through a setter, and the result is read at the opposite end. Visibility
 * follows a setter at once, while the editors' displays and text writes travel through the event
 * queue and need flush() before they are compared.
 */
#include "support/TestMain.h"

#include "PropertyEditorSettings.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/PropertyListControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSpinBox>

#include <memory>

namespace {

// Delivers what is queued on this thread without waiting and without taking input from the window
// system. The second round picks up anything the first left queued, such as an editor update that
// follows a queued write.
void flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// Settings whose properties carry no category: a form without category labels.
class PlainSettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(int, Width, 3)
    NT_SETTING(QString, Label, "")
public:
    PlainSettings() : NTSettings(QString(), false) {}
};

// The using declaration makes checkVisibility public here, so a test can evaluate any expression
// against the settings without needing a row that carries it. The inherited constructors keep the
// construction the same as for the plain control.
class InspectableList : public PropertyListControl
{
public:
    using PropertyListControl::PropertyListControl;
    using BasePropertyListWidget::checkVisibility;
};

// Lists the rows by index, hidden ones included, so the result tells the order of the form and not
// what is on screen.
QStringList rowNames(const PropertyListControl& control)
{
    QStringList names;
    for (int i = 0; i < control.rowCount(); ++i)
        names << control.getWidgetInfo(i).name;
    return names;
}

// Null stands for a cell with nothing in it as well as for an item that is no widget, so callers
// can test for an empty cell without looking at the layout item.
QWidget* cell(const PropertyListControl& control, int row, int column)
{
    QLayoutItem* item = control.getLayout()->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// Asks isHidden() and not isVisible(), because a child of a window that was never shown is not
// visible whatever its own state. Both halves of the row have to be on for it to count as shown.
// The name must belong to a row, as header and editor are used without a check.
bool rowShown(const PropertyListControl& control, const QString& name)
{
    const auto info = control.getWidgetInfo(name);
    return !info.header->isHidden() && !info.editor->isHidden();
}

// A category without a label counts as not shown: its row is then -1, where the grid has no
// widget, and the lookup gives null.
bool labelShown(const PropertyListControl& control, const QString& category)
{
    QWidget* label = cell(control, control.categoryLabelRow(category), 0);
    return label && !label->isHidden();
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself;
// it fills the table for the slot of the same name, which then runs once per table row.
class TestPropertyList : public QObject
{
    Q_OBJECT
private slots:
    void wholeFormOrdersCategoriesAndRows();
    void factoryPicksEditorByTypeAndSpecialType_data();
    void factoryPicksEditorByTypeAndSpecialType();
    void visibilityExpressions_data();
    void visibilityExpressions();
    void rowsAndLabelsFollowBoundProperties();
    void wholeFormEditsObjectAndFollowsIt();
    void formWithoutCategoriesHasNoLabels();
    void singleCategoryManagesVisibilityOnlyWhenAsked();
    void singlePropertyShowsAnyDescription();
    void rowsCarryTooltipsIconsAndReadOnly();
    void callerWidgetsLandInRequestedCells();
    void substitutedEditorAndHeaderReplaceTheRowsOwn();
    void headerAndEditorSizing();
    void showHideAndEnableRows();
    void focusGoesToNamedEditor();
    void destroyedFormIgnoresLaterChanges();
};

// Categories come in the order of their names, with the rows that have none at the end. Rows are
// alphabetical inside a category, except that SignalType and BetweenAnnotations lead theirs; other
// rows are shown or hidden by these two.
void TestPropertyList::wholeFormOrdersCategoriesAndRows()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);

    // Frequency and Gain are listed although the default signal type hides them: a hidden row
    // keeps its place and its index.
    QCOMPARE(rowNames(form),
             QStringList({"SignalType", "Channels", "Depth", "Enabled", "OverlayOptions",
                          "Threshold",                                   // 1.Main
                          "Frequency", "Gain",                           // 2.Generator
                          "BetweenAnnotations", "Address", "Folder", "Gap", "Margin", "Note",
                          "Picture", "Title",                            // 3.Export
                          "Area", "Band", "Big", "Day", "Items", "Language", "Montage",
                          "Offset", "Origin", "Scale", "Stamp", "Tint", // 4.View
                          "Operator"}));                                 // no category

    // Labels in category order, the first in row 1 so row 0 stays free.
    const QStringList categories{"1.Main", "2.Generator", "3.Export", "4.View", ""};
    // Starting at 0 makes the first comparison demand a row of at least 1, so the loop also proves
    // that no label sits in row 0.
    int previous = 0;
    for (const QString& category : categories) {
        const int row = form.categoryLabelRow(category);
        // A missing label is reported as row -1 and fails here too, with the category named in the
        // message.
        QVERIFY2(row > previous, qPrintable(category));
        auto* label = qobject_cast<QLabel*>(cell(form, row, 0));
        QVERIFY(label);
        QCOMPARE(label->objectName(), QString("propertyCategoryLabel"));
        // The empty category is shown as "Other", but it is still looked up by its empty name.
        QCOMPARE(label->text(), category.isEmpty() ? QString("Other") : category);
        previous = row;
    }
    QCOMPARE(form.categoryLabelRow("1.Main"), 1);
    QVERIFY(!cell(form, 0, 0));
    // The label takes row 1, so the first property of the category follows in row 2.
    QCOMPARE(form.getWidgetInfo("SignalType").row, 2);
    // The whole first category lies above the label of the second; rows of different categories do
    // not mix.
    QVERIFY(form.getWidgetInfo("Channels").row < form.categoryLabelRow("2.Generator"));
    // ViewAll puts the rows into a scroll area. ViewAllNoScrollArea is checked for the opposite in
    // the test without categories.
    QVERIFY(form.findChild<QScrollArea*>());
}

// Each entry names a property, the class its editor must have and the number of grid columns it
// must span. Editors that hold free text or a path take two columns, the others one.
void TestPropertyList::factoryPicksEditorByTypeAndSpecialType_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("columnSpan");
    QTest::newRow("enum") << "SignalType" << "EnumPropertyView" << 1;
    QTest::newRow("int") << "Channels" << "IntPropertyView" << 1;
    QTest::newRow("double") << "Threshold" << "DoublePropertyView" << 1;
    QTest::newRow("bool") << "Enabled" << "BoolPropertyView" << 1;
    QTest::newRow("slider") << "Gain" << "SliderPropertyView" << 1;
    QTest::newRow("string") << "Title" << "StringPropertyView" << 2;
    // Address gets the same view class as the plain string Title. The field inside the view
    // differs, which the tests of the single views check.
    QTest::newRow("stretch falls through") << "Address" << "StringPropertyView" << 2;
    QTest::newRow("multiline") << "Note" << "MultilinePropertyView" << 2;
    QTest::newRow("pickfile in lower case") << "Picture" << "SpecialPropertyView" << 2;
    QTest::newRow("pickfolder") << "Folder" << "SpecialPropertyView" << 2;
    // A range, a QPointF and a QPoint share one class with two boxes; the mode of the view tells
    // them apart.
    QTest::newRow("range") << "Band" << "DualDoubleSpinBox" << 1;
    QTest::newRow("pointf") << "Offset" << "DualDoubleSpinBox" << 1;
    QTest::newRow("point") << "Origin" << "DualDoubleSpinBox" << 1;
    // A QSize has no editor of its own and is edited as text in the form "640,480".
    QTest::newRow("size goes to text") << "Area" << "StringPropertyView" << 2;
    QTest::newRow("date") << "Day" << "DatePropertyView" << 1;
    QTest::newRow("datetime") << "Stamp" << "DatePropertyView" << 1;
    QTest::newRow("colour") << "Tint" << "ColorPropertyView" << 1;
    QTest::newRow("string list") << "Items" << "StringListPropertyView" << 1;
    QTest::newRow("enum string list") << "Montage" << "EnumStringListPropertyView" << 1;
    QTest::newRow("QString StringList") << "Language" << "EnumStringListPropertyView" << 1;
    // QSpinBox holds an int, which is too narrow for a 64-bit number, so such a value is edited as
    // text.
    QTest::newRow("qlonglong goes to text") << "Big" << "StringPropertyView" << 2;
}

void TestPropertyList::factoryPicksEditorByTypeAndSpecialType()
{
    QFETCH(QString, property);
    QFETCH(QString, view);
    QFETCH(int, columnSpan);
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);
    BasePropertyView* editor = form.getWidgetInfo(property).editor;
    QVERIFY(editor);
    // Comparing the class name spares this file the header of each view. The name comes from the
    // meta object, so a view class has to carry Q_OBJECT to be told from its base.
    QCOMPARE(QString(editor->metaObject()->className()), view);
    // The zeros stay as they are if the editor is no item of this grid, and the check for column 1
    // then fails.
    int row = 0, column = 0, rowSpan = 0, span = 0;
    form.getLayout()->getItemPosition(form.getLayout()->indexOf(editor), &row, &column, &rowSpan,
                                      &span);
    QCOMPARE(column, 1);
    QCOMPARE(span, columnSpan);
    // The row told by getWidgetInfo and the real place in the grid must agree, as callers use the
    // former to find cells.
    QCOMPARE(row, form.getWidgetInfo(property).row);
}

// The entries fix the grammar of a condition. A bare term matches the text of the value, ! turns a
// term round, && asks for both sides and | is content with one. The first two columns say what is
// set beforehand, the next two what is evaluated.
void TestPropertyList::visibilityExpressions_data()
{
    QTest::addColumn<QString>("setProperty");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<bool>("met");
    const QString type = "SignalType";
    using Source = PropertyEditorSettings::Source;
    // The variant keeps the enum type, so the setting receives a Source and not a bare int.
    auto source = [](Source s) { return QVariant::fromValue(s); };
    QTest::newRow("equal") << type << source(Source::ECG) << type << "ECG" << true;
    QTest::newRow("not equal") << type << source(Source::Random) << type << "ECG" << false;
    QTest::newRow("neither, is neither")
        << type << source(Source::DoubleSine) << type << "!Random&&!ECG" << true;
    QTest::newRow("neither, is one") << type << source(Source::ECG) << type << "!Random&&!ECG"
                                     << false;
    QTest::newRow("either") << type << source(Source::ModulatedSine) << type
                            << "DoubleSine|ModulatedSine" << true;
    QTest::newRow("either, is none") << type << source(Source::Random) << type
                                     << "DoubleSine|ModulatedSine" << false;
    // With Random set the first term is met, which is enough although DoubleSine behind the && is
    // not.
    QTest::newRow("mixed is or") << type << source(Source::Random) << type
                                 << "Random|ECG&&DoubleSine" << true;
    // The empty term in front of the bar does not count as met; otherwise this condition would
    // hold for any signal type.
    QTest::newRow("leading bar, one term") << type << source(Source::Random) << type << "|ECG"
                                           << false;
    QTest::newRow("case matters") << type << source(Source::ECG) << type << "ecg" << false;
    // Two quotes stand for empty text, which could not be written as a term otherwise.
    QTest::newRow("empty text") << "Title" << QVariant("") << "Title" << "''" << true;
    QTest::newRow("empty text, filled") << "Title" << QVariant("Rat") << "Title" << "''"
                                        << false;
    QTest::newRow("not empty") << "Title" << QVariant("Rat") << "Title" << "!''" << true;
    QTest::newRow("bool") << "Enabled" << QVariant(false) << "Enabled" << "false" << true;
    // A point is compared in its text form, with a comma and no blank: QPoint(3, 4) reads "3,4".
    QTest::newRow("point as text") << "Origin" << QVariant(QPoint(3, 4)) << "Origin" << "3,4"
                                   << true;
    // A condition on a name the object does not have counts as met, so it cannot hide a row for
    // good.
    QTest::newRow("unknown property") << "Title" << QVariant("") << "Ghost" << "x" << true;
    // Expert is false and the condition asks for true, yet it is met, because a property without a
    // row in the form takes no part in conditions.
    QTest::newRow("property without row") << "Expert" << QVariant(false) << "Expert" << "true"
                                           << true;
}

void TestPropertyList::visibilityExpressions()
{
    QFETCH(QString, setProperty);
    QFETCH(QVariant, value);
    QFETCH(QString, name);
    QFETCH(QString, expression);
    QFETCH(bool, met);
    PropertyEditorSettings settings;
    // The result is checked so that a mistyped name or a refused value stops the test here and
    // does not let it go on with the default.
    QVERIFY(settings.setValue(setProperty, value));
    InspectableList form(&settings, QString(), PropertyListControl::ViewAll);
    QCOMPARE(form.checkVisibility(name, expression), met);
}

// The steps build on each other with one object and one form: the signal type goes from Random to
// DoubleSine to ECG, and the later changes stay in force to the end.
void TestPropertyList::rowsAndLabelsFollowBoundProperties()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);
    using Source = PropertyEditorSettings::Source;

    // Random hides the whole generator category, label included.
    QVERIFY(!rowShown(form, "Frequency"));
    QVERIFY(!rowShown(form, "Gain"));
    QVERIFY(!labelShown(form, "2.Generator"));
    QVERIFY(rowShown(form, "Channels"));

    settings.setSignalType(Source::DoubleSine); // takes effect at once, not queued
    QVERIFY(rowShown(form, "Frequency"));
    QVERIFY(rowShown(form, "Gain"));
    QVERIFY(labelShown(form, "2.Generator"));

    // Hiding works in the other direction too: the rows and then the label go again once the last
    // visible row of the category is gone.
    settings.setSignalType(Source::ECG);
    QVERIFY(!rowShown(form, "Frequency"));
    QVERIFY(!rowShown(form, "Gain"));
    QVERIFY(!labelShown(form, "2.Generator"));

    // Gap and Margin have opposite conditions on BetweenAnnotations, so one of them gives way to
    // the other when it is switched.
    QVERIFY(rowShown(form, "Gap"));
    QVERIFY(!rowShown(form, "Margin"));
    settings.setBetweenAnnotations(true);
    QVERIFY(!rowShown(form, "Gap"));
    QVERIFY(rowShown(form, "Margin"));

    QVERIFY(rowShown(form, "Note"));
    settings.setTitle("");
    QVERIFY(!rowShown(form, "Note"));
    // The outcome is also stored in the property's description, where it can be read without the
    // form.
    QVERIFY(!settings.getPropertyByName("Note")->boundVisible);
    // Hiding Note does not take the label along, because other rows of the category, such as
    // Title, are still shown.
    QVERIFY(labelShown(form, "3.Export"));

    // Bound to a stored property without a row and to an unknown one: always met.
    QVERIFY(rowShown(form, "Depth"));
    settings.setExpert(true);
    QVERIFY(rowShown(form, "Depth"));
}

// The choice and the check box write at once, so their values are read back directly. The text
// field writes from the event queue and needs flush() in between.
void TestPropertyList::wholeFormEditsObjectAndFollowsIt()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);

    // Through the editors.
    auto* type = qobject_cast<QComboBox*>(form.getWidgetInfo("SignalType").editor->getEditor());
    type->setCurrentIndex(3);
    QCOMPARE(settings.getSignalType(), PropertyEditorSettings::Source::ModulatedSine);
    QVERIFY(rowShown(form, "Gain"));
    auto* between =
        qobject_cast<QCheckBox*>(form.getWidgetInfo("BetweenAnnotations").editor->getEditor());
    // click() is used because setChecked() emits no clicked signal, and the view writes on a
    // click.
    between->click();
    QVERIFY(settings.getBetweenAnnotations());
    QVERIFY(rowShown(form, "Margin"));
    auto* title = qobject_cast<QLineEdit*>(form.getWidgetInfo("Title").editor->getEditor());
    title->setText("Rat 12");
    flush();
    QCOMPARE(settings.getTitle(), QString("Rat 12"));

    // Through the object.
    settings.setChannels(3);
    // Several setters can go before one flush(); each editor then takes up the value its property
    // holds by that time.
    settings.setSignalType(PropertyEditorSettings::Source::ECG);
    settings.setOrigin(QPoint(-2, 9));
    flush();
    QCOMPARE(qobject_cast<QSpinBox*>(form.getWidgetInfo("Channels").editor->getEditor())->value(),
             3);
    QCOMPARE(type->currentIndex(), 1);
    // Children are found in the order they were made, so the first box is the one for x.
    QCOMPARE(form.getWidgetInfo("Origin").editor->findChildren<QDoubleSpinBox*>()[0]->value(), -2.0);
}

// Without categories there is no label row, so the properties start in row 0. Label comes before
// Width although it is declared after it: the order is by name here as well.
void TestPropertyList::formWithoutCategoriesHasNoLabels()
{
    PlainSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAllNoScrollArea);
    QCOMPARE(rowNames(form), QStringList({"Label", "Width"}));
    QCOMPARE(form.getWidgetInfo("Label").row, 0);
    // A row of -1 is the answer for a category that has no label.
    QCOMPARE(form.categoryLabelRow(QString()), -1);
    QVERIFY(form.findChildren<QLabel*>("propertyCategoryLabel").isEmpty());
    QVERIFY(!form.findChild<QScrollArea*>());
}

// A form of one category leaves its rows alone until it is told to manage them. From then on it
// applies their conditions, counts the rows that show and reports each new count in its signal.
void TestPropertyList::singleCategoryManagesVisibilityOnlyWhenAsked()
{
    PropertyEditorSettings settings;
    PropertyListControl generator(&settings, "2.Generator",
                                  PropertyListControl::ViewSingleCategory);
    QCOMPARE(rowNames(generator), QStringList({"Frequency", "Gain"}));
    QVERIFY(rowShown(generator, "Frequency")); // not managed: conditions ignored
    // The count is 0 although both rows are on screen: while nothing is managed, rows with a
    // condition are not counted.
    QCOMPARE(generator.visibleProperties(), 0);

    QSignalSpy visibility(&generator, &PropertyListControl::propertyVisibilityChanged);
    QSignalSpy manage(&generator, &PropertyListControl::manageCategoryVisibilityChanged);
    generator.setManageCategoryVisibility(true);
    QCOMPARE(manage.count(), 1);
    QVERIFY(!rowShown(generator, "Frequency"));
    QVERIFY(!rowShown(generator, "Gain"));
    QCOMPARE(generator.visibleProperties(), 0);
    QVERIFY(!visibility.isEmpty());
    QCOMPARE(visibility.last().first().toInt(), 0);
    // Setting the same state again must be silent, so the spy still holds one signal.
    generator.setManageCategoryVisibility(true);
    QCOMPARE(manage.count(), 1);

    settings.setSignalType(PropertyEditorSettings::Source::DoubleSine);
    QVERIFY(rowShown(generator, "Gain"));
    QCOMPARE(generator.visibleProperties(), 2);
    // The signal carries the new number of visible rows, here both rows of the generator.
    QCOMPARE(visibility.last().first().toInt(), 2);

    PropertyListControl exportTab(&settings, "3.Export", PropertyListControl::ViewSingleCategory);
    // Export has eight rows, of which Gap, Margin and Note have a condition; 8 - 3 leaves 5.
    QCOMPARE(exportTab.visibleProperties(), 5); // rows without conditions

    // The empty name selects the properties without a category and not the whole object.
    PropertyListControl other(&settings, "", PropertyListControl::ViewSingleCategory);
    QCOMPARE(rowNames(other), QStringList({"Operator"}));
    // A category that does not exist gives an empty form and no failure.
    PropertyListControl unknown(&settings, "7.None", PropertyListControl::ViewSingleCategory);
    QCOMPARE(unknown.rowCount(), 0);
}

// A single property is found by name without regard to case, and also when it has no row in the
// whole form, as with Expert. The control keeps the name as the caller wrote it.
void TestPropertyList::singlePropertyShowsAnyDescription()
{
    PropertyEditorSettings settings;
    PropertyListControl expert(&settings, "expert", PropertyListControl::ViewSingleProperty);
    QCOMPARE(rowNames(expert), QStringList({"Expert"}));
    QCOMPARE(expert.getName(), QString("expert"));
    QCOMPARE(expert.getLayout()->spacing(), 0);
    QVERIFY(!expert.findChild<QScrollArea*>());

    PropertyListControl none(&settings, "Nothing", PropertyListControl::ViewSingleProperty);
    QCOMPARE(none.rowCount(), 0);

    // Built from a description alone, the control takes its mode and its name from there.
    PropertyListControl alone(settings.getPropertyByName("Channels"));
    QCOMPARE(alone.getViewMode(), PropertyListControl::ViewSingleProperty);
    QCOMPARE(alone.getName(), QString("Channels"));
    QCOMPARE(rowNames(alone), QStringList({"Channels"}));
    settings.setChannels(5);
    flush();
    // The settings object was never handed to this control, yet the editor follows it, so the link
    // has to run through the description.
    QCOMPARE(qobject_cast<QSpinBox*>(alone.getWidgetInfo(0).editor->getEditor())->value(), 5);
}

void TestPropertyList::rowsCarryTooltipsIconsAndReadOnly()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);

    const auto threshold = form.getWidgetInfo("Threshold");
    auto* header = qobject_cast<QLabel*>(threshold.header);
    QVERIFY(header);
    QCOMPARE(header->objectName(), QString("propertyHeaderLabel"));
    QCOMPARE(header->toolTip(), QString("Detection threshold"));
    QCOMPARE(threshold.editor->toolTip(), QString("Detection threshold"));
    QCOMPARE(threshold.editor->contentsMargins(), QMargins(0, 0, 5, 0));

    // A row with an icon: a composite header, the tip on its text only.
    const auto enabled = form.getWidgetInfo("Enabled");
    QVERIFY(!qobject_cast<QLabel*>(enabled.header));
    // The labels come in the order they were made: the icon first, then the text.
    const QList<QLabel*> parts = enabled.header->findChildren<QLabel*>();
    QCOMPARE(parts.size(), 2);
    QCOMPARE(parts[0]->size(), QSize(16, 16));
    QVERIFY(!parts[0]->pixmap().isNull());
    QVERIFY(parts[0]->toolTip().isEmpty());
    QCOMPARE(parts[1]->toolTip(), QString("Switches the source"));

    QVERIFY(!form.getWidgetInfo("Operator").editor->isEnabled());
    // A read-only row disables its editor alone; the header stays enabled, so its text is not
    // greyed.
    QVERIFY(form.getWidgetInfo("Operator").header->isEnabled());
}

// In these calls -1 stands for the last column or row. The caller's widgets land in the same grid
// as the rows, so the tests read their place back from it.
void TestPropertyList::callerWidgetsLandInRequestedCells()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);
    QGridLayout* grid = form.getLayout();
    // The place comes back as a point with the column as x and the row as y.
    auto position = [grid](QWidget* widget) {
        int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        return QPoint(column, row);
    };

    auto* first = new QLabel("first");
    form.addWidgetToFirstRow(first, -1);
    QCOMPARE(position(first), QPoint(grid->columnCount() - 1, 0));

    // rowCount() is one past the last index, so the count taken before the call is the index of
    // the row that the call adds below all others.
    const int rowsBefore = grid->rowCount();
    auto* last = new QLabel("last");
    form.addWidgetToLastRow(last, 0);
    QCOMPARE(position(last), QPoint(0, rowsBefore));

    auto* corner = new QLabel("corner");
    form.addWidgetToLayout(corner, -1, -1, 1, 1, Qt::AlignRight);
    QCOMPARE(position(corner), QPoint(grid->columnCount() - 1, grid->rowCount() - 1));
}

// A caller can put its own widget in place of an editor or a header. The row itself stays, found
// by name as before without regard to case, and what happens to its reset button depends on the
// kind of view.
void TestPropertyList::substitutedEditorAndHeaderReplaceTheRowsOwn()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);

    // An int view keeps following through its reset button.
    auto* own = new QLabel("own channels");
    QVERIFY(form.substituteEditor("channels", own));
    BasePropertyView* channels = form.getWidgetInfo("Channels").editor;
    // The view no longer has an editor of its own; the caller's widget is the first item of its
    // editing layout.
    QVERIFY(!channels->getEditor());
    QCOMPARE(channels->getEditingLayout()->itemAt(0)->widget(), own);
    settings.setChannels(2);
    flush();
    QVERIFY(channels->getDefaultButton()->isChecked());

    // A string view stops following altogether.
    QVERIFY(form.substituteEditor("Title", new QLabel("own title")));
    BasePropertyView* title = form.getWidgetInfo("Title").editor;
    QVERIFY(!title->getDefaultButton()->isChecked());
    settings.setTitle("changed");
    flush();
    QVERIFY(!title->getDefaultButton()->isChecked());
    // The label gets the form as its parent because the refused call does not take it over; it is
    // then deleted with the form.
    QVERIFY(!form.substituteEditor("Ghost", new QLabel(&form)));

    auto* header = new QLabel("Own header");
    // The pointer is kept because the old header is examined after the exchange. It must therefore
    // outlive the call, although it no longer belongs to the form.
    QWidget* old = form.getWidgetInfo("Threshold").header;
    QVERIFY(form.substituteHeader("threshold", header));
    QCOMPARE(form.getWidgetInfo("Threshold").header, header);
    QCOMPARE(cell(form, form.getWidgetInfo("Threshold").row, 0), header);
    QVERIFY(old->isHidden());
    QVERIFY(!form.isAncestorOf(old));
    // Showing all headers must not bring back the one that was replaced.
    form.showHeaders(true);
    QVERIFY(old->isHidden());
    QVERIFY(!form.substituteHeader("Ghost", header));

    QVERIFY(form.showHeader("Gap", false));
    QVERIFY(form.getWidgetInfo("Gap").header->isHidden());
    QVERIFY(!form.showHeader("Ghost", false));
}

void TestPropertyList::headerAndEditorSizing()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAllNoScrollArea);
    // The column has to be at least as wide as the header that needs the most room.
    int widest = 0;
    for (int i = 0; i < form.rowCount(); ++i)
        widest = qMax(widest, form.getWidgetInfo(i).header->sizeHint().width());
    QVERIFY(form.getHeaderColumnWidth() >= widest);
    QVERIFY(widest > 0);

    // A width of -1 lifts the limit; it is not passed on to the headers as it stands.
    form.setMaximumHeaderColumnWidth(-1);
    QCOMPARE(form.getWidgetInfo("Gap").header->maximumWidth(), 16777200);
    form.setMaximumHeaderColumnWidth(80);
    QCOMPARE(form.getWidgetInfo("Gap").header->maximumWidth(), 80);
    form.setMinimumEditorWidth(120);
    QCOMPARE(form.getWidgetInfo("Gap").editor->minimumWidth(), 120);
    form.setPadding(1, 2, 3, 4);
    QCOMPARE(form.getLayout()->contentsMargins(), QMargins(1, 2, 3, 4));
    const QSize hint = form.sizeHint();
    QCOMPARE(hint, form.getLayout()->sizeHint());
}

void TestPropertyList::showHideAndEnableRows()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);
    // Names match without regard to case here too. showItems then names Channels alone, so Gap
    // would stay hidden.
    form.hideItems({"channels", "Gap"});
    QVERIFY(!rowShown(form, "Channels"));
    QVERIFY(!rowShown(form, "Gap"));
    form.showItems({"CHANNELS"}, true);
    QVERIFY(rowShown(form, "Channels"));

    form.showHeaders(false);
    QVERIFY(form.getWidgetInfo("Title").header->isHidden());
    form.showDefaultButtons(false);
    QVERIFY(form.getWidgetInfo("Title").editor->getDefaultButton()->isHidden());

    form.setEditorsEnabled(false);
    QVERIFY(!form.getWidgetInfo("Title").editor->isEnabled());
    QVERIFY(form.getWidgetInfo("Title").header->isEnabled());

    // An index out of range or an unknown name gives an empty record with null widgets, so a
    // caller has to check the pointers before it uses them.
    QCOMPARE(form.getWidgetInfo(-1).name, QString());
    QVERIFY(!form.getWidgetInfo(form.rowCount()).editor);
    QVERIFY(!form.getWidgetInfo("Ghost").header);
}

void TestPropertyList::focusGoesToNamedEditor()
{
    PropertyEditorSettings settings;
    PropertyListControl form(&settings, QString(), PropertyListControl::ViewAll);
    // With automatic focus off, a change of focus in this test comes from setFocusAt alone.
    form.setAutoFocus(false);
    form.show();
    // Without an active window no widget holds the keyboard, so the checks below would have
    // nothing to compare.
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* channels = form.getWidgetInfo("Channels").editor->getEditor();
    form.setFocusAt("Channels");
    QTRY_COMPARE(QApplication::focusWidget(), channels);

    form.substituteEditor("Gap", new QLabel("own"));
    form.setFocusAt("Gap"); // no editor left: nothing happens
    // Gives a focus change that might still be on its way the chance to arrive before the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::focusWidget(), channels);
}

void TestPropertyList::destroyedFormIgnoresLaterChanges()
{
    PropertyEditorSettings settings;
    // Held by pointer so that the form can be destroyed while the settings object lives on.
    auto form = std::make_unique<PropertyListControl>(&settings, QString(),
                                                      PropertyListControl::ViewAll);
    settings.setSignalType(PropertyEditorSettings::Source::ECG);
    form.reset();
    // Both setters would have touched rows of the form: the signal type those of the generator,
    // the title the row of Note. Getting past them and flush() without a crash is the point of the
    // test.
    settings.setSignalType(PropertyEditorSettings::Source::DoubleSine);
    settings.setTitle("");
    flush();
    QCOMPARE(settings.getTitle(), QString());
}

TARVEX_TEST_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
#include "moc_PropertyEditorSettings.cpp"
