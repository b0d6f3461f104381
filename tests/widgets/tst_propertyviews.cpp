/*
 * Checks the editors of single properties and the number fields they use. The first tests build a
 * one-property form, change its widget or the settings object, and compare the other side, with
 * flush() where the change is queued. The later ones show a real window, because typing, focus,
 * wheel and the note beside a field depend on it. The typing pause of NumberEntry and the default
 * locale belong to the whole process, so a test that changes them puts them back, by a scope guard
 * or in a destructor, even when a check fails.
 */
#include "support/TestMain.h"

#include "core/language/LanguageContext.h"

#include "PropertyEditorSettings.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/BoolPropertyView.h"
#include "widgets/properties/ColorPropertyView.h"
#include "widgets/properties/DatePropertyView.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/properties/DoublePropertyView.h"
#include "widgets/properties/DoubleSpinBoxWithSuggestions.h"
#include "widgets/properties/DualDoubleSpinBox.h"
#include "widgets/properties/EditableLabel.h"
#include "widgets/properties/EnumPropertyView.h"
#include "widgets/properties/EnumStringListPropertyView.h"
#include "widgets/properties/FieldNote.h"
#include "widgets/properties/IntPropertyView.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/MultilinePropertyView.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/properties/SliderPropertyView.h"
#include "widgets/properties/SpecialPropertyView.h"
#include "widgets/properties/StringListPropertyView.h"
#include "widgets/properties/StringPropertyView.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QPointer>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QTemporaryDir>
#include <QTranslator>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <memory>

namespace {

// Runs the queued writes and the queued editor updates that follow them.
void flush()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
}

// One property's row built the way callers place single editors.
struct Row
{
    // Declared before the control, so it is destroyed after it: members go in reverse order, and
    // the form must not outlive the object it is bound to.
    PropertyEditorSettings settings;
    std::unique_ptr<PropertyListControl> control;

    explicit Row(const QString& property)
    {
        control = std::make_unique<PropertyListControl>(&settings, property,
                                                        PropertyListControl::ViewSingleProperty);
    }
    // Gives null when the factory chose another class, so asking for the view is also a check of
    // its type.
    template <typename View> View* view() const
    {
        return qobject_cast<View*>(control->getWidgetInfo(0).editor);
    }
    // Null for a property that has no reset button; reset() must not be called on such a row.
    QPushButton* resetButton() const { return control->getWidgetInfo(0).editor->getDefaultButton(); }
    // The click writes the default at once. The editor takes it up only from the event queue,
    // hence the flush().
    void reset()
    {
        resetButton()->click();
        flush();
    }
};

// Null when the view has no editor or one of another class, which the tests also use to ask what
// kind of editor it is.
template <typename Editor> Editor* editorOf(BasePropertyView* view)
{
    return qobject_cast<Editor*>(view->getEditor());
}

} // namespace

class TestPropertyViews : public QObject
{
    Q_OBJECT
private slots:
    void intViewTruncatesLimitsAndFollowsWithoutWritingBack();
    void intStepsOnlyWithStepWhileDoubleAlwaysSteps();
    void doubleViewReadsHintsAndDefaultTolerance_data();
    void doubleViewReadsHintsAndDefaultTolerance();
    void doubleViewWithoutLimitsSpansIntRange();
    void suggestionsStepFromNearestValue_data();
    void suggestionsStepFromNearestValue();
    void rangeKeepsItsBoundsAStepApartAndWritesOnce();
    void pointBoxesTruncateAndPointFKeepsFraction();
    void sliderAndSpinBoxWriteAndFollowEachOther();
    void boolFollowsWithoutWritingBackAndWritesOnClick();
    void enumListsTranslatedKeysWithIconsAndWritesValue();
    void dateWritesDateIntoDateAndDateTime_data();
    void dateWritesDateIntoDateAndDateTime();
    void stringWritesLastTextFromEventLoopAndFollows();
    void stringKeepsTypedTextWhileItsWriteIsPending();
    void stringEditorSizesToTextUnlessStretch();
    void sizeIsEditedAsText();
    void multilineWritesAndFollows();
    void fileFilterFollowsArgument_data();
    void fileFilterFollowsArgument();
    void browseWritesChosenPathAndIgnoresCancel();
    void pathEditWritesTypedPathOnce();
    void colourShowsCodeAndWritesDialogChoice();
    void enumStringListIndexMode_data();
    void enumStringListIndexMode();
    void enumStringListTextModeStoresEntry();
    void stringListAddsMovesEditsAndRemoves();
    void resetButtonRestoresDefaultAndShowsState();
    void resetMarkNamesDefaultAsTheEditorShowsIt_data();
    void resetMarkNamesDefaultAsTheEditorShowsIt();
    void readOnlyAndNoDefaultHaveNoResetButton();
    void suffixAndPrefixDisplayForm_data();
    void suffixAndPrefixDisplayForm();
    void sliderJumpsToClickedPosition_data();
    void sliderJumpsToClickedPosition();
    void sliderWheelGoesToParentOnlyWhenDisabled();
    void typedNumberIsSavedOnceWhenDone_data();
    void typedNumberIsSavedOnceWhenDone();
    void numberOutOfLimitsIsRefusedWithItsReason_data();
    void numberOutOfLimitsIsRefusedWithItsReason();
    void wheelTurnsOnlyAFieldTheUserPicked_data();
    void wheelTurnsOnlyAFieldTheUserPicked();
    void fieldsTakeNoKeyboardByThemselves();
    void aBandBoundTypedPastTheOtherIsRefused_data();
    void aBandBoundTypedPastTheOtherIsRefused();
    void keysAndWheelStepANumberOnlyWhileItIsEdited_data();
    void keysAndWheelStepANumberOnlyWhileItIsEdited();
    void escapeDropsWhatWasTypedAndSavesNothing_data();
    void escapeDropsWhatWasTypedAndSavesNothing();
    void aValueSetElsewhereWhileTypingIsTold_data();
    void aValueSetElsewhereWhileTypingIsTold();
    void theReasonShowsBesideTheFieldInsideItsWindow_data();
    void theReasonShowsBesideTheFieldInsideItsWindow();
    void aWindowActsOnlyOnTheNumbersItShows_data();
    void aWindowActsOnlyOnTheNumbersItShows();
    void aWindowTakenDownWithARefusedNumberInAFieldEndsCleanly_data();
    void aWindowTakenDownWithARefusedNumberInAFieldEndsCleanly();
};

// Covers both directions of the simplest number editor. The box writes at once, while a value set
// in the object reaches the box through the event queue.
void TestPropertyViews::intViewTruncatesLimitsAndFollowsWithoutWritingBack()
{
    Row row("Channels");
    auto* spin = editorOf<QSpinBox>(row.view<IntPropertyView>());
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), 0);
    QCOMPARE(spin->maximum(), 10);
    QCOMPARE(spin->suffix(), QString(" ch"));
    QCOMPARE(spin->value(), 8);

    spin->setValue(9);
    // Read without flush(), as the write is not queued.
    QCOMPARE(row.settings.getChannels(), 9);

    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedChannels);
    row.settings.setChannels(4);
    QCOMPARE(spin->value(), 9); // the editor follows from the event loop
    flush();
    QCOMPARE(spin->value(), 4);
    // One change in all: when the box takes up the 4, it must not report it to the object as
    // another edit.
    QCOMPARE(changes.count(), 1);
}

// up() and down() on the view step the value by the property's own step. An int without one stays
// where it is, so Depth keeps 3, while Channels goes from 8 to 9.
void TestPropertyViews::intStepsOnlyWithStepWhileDoubleAlwaysSteps()
{
    Row depth("Depth"); // int without "Step"
    depth.control->getWidgetInfo(0).editor->up();
    QCOMPARE(depth.settings.getDepth(), 3);

    Row channels("Channels");
    channels.control->getWidgetInfo(0).editor->up();
    QCOMPARE(channels.settings.getChannels(), 9);

    Row scale("Scale"); // double without "Step": the spin box's own step of 1
    scale.control->getWidgetInfo(0).editor->up();
    // 1.5 + 1 gives 2.5, and the step down leads back to 1.5.
    QCOMPARE(scale.settings.getScale(), 2.5);
    scale.control->getWidgetInfo(0).editor->down();
    QCOMPARE(scale.settings.getScale(), 1.5);
}

// The default is 0.5. A difference of 0.000005 still counts as the default, while 0.0001 does not.
// A checked button means the value is off its default.
void TestPropertyViews::doubleViewReadsHintsAndDefaultTolerance_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("checked");
    QTest::newRow("default") << 0.5 << false;
    QTest::newRow("within 1e-5") << 0.500005 << false;
    QTest::newRow("off by 1e-4") << 0.5001 << true;
    QTest::newRow("far") << -0.3 << true;
}

void TestPropertyViews::doubleViewReadsHintsAndDefaultTolerance()
{
    QFETCH(double, value);
    QFETCH(bool, checked);
    Row row("Threshold");
    auto* spin = editorOf<QDoubleSpinBox>(row.view<DoublePropertyView>());
    QCOMPARE(spin->minimum(), -1.0);
    QCOMPARE(spin->maximum(), 1.0);
    QCOMPARE(spin->singleStep(), 0.1);
    QCOMPARE(spin->prefix(), QString("±"));
    // Set through the object, since the box keeps two decimals and could not hold 0.500005.
    row.settings.setThreshold(value);
    flush();
    QCOMPARE(row.resetButton()->isChecked(), checked);
}

// A double without limits gets the range of an int in place of the 0 to 99.99 that QDoubleSpinBox
// starts with.
void TestPropertyViews::doubleViewWithoutLimitsSpansIntRange()
{
    Row scale("Scale");
    auto* spin = editorOf<QDoubleSpinBox>(scale.view<DoublePropertyView>());
    QCOMPARE(spin->minimum(), -2147483648.0);
    QCOMPARE(spin->maximum(), 2147483647.0);
    QCOMPARE(spin->decimals(), 2);

    Row frequency("Frequency");
    auto* box = editorOf<DoubleSpinBoxWithSuggestions>(frequency.view<DoublePropertyView>());
    QCOMPARE(box->decimals(), 3);
    // The list is read entry by entry, and one that is no number is left out without spoiling the
    // rest.
    QCOMPARE(box->getSuggestions(), QList<double>({0, 40, 70, 100})); // "x" dropped
}

// With suggestions a step first finds the mark nearest to the value and then moves along the
// marks, stopping at either end. The value itself need not be on a mark.
void TestPropertyViews::suggestionsStepFromNearestValue_data()
{
    QTest::addColumn<QList<double>>("suggestions");
    QTest::addColumn<double>("start");
    QTest::addColumn<int>("steps");
    QTest::addColumn<double>("expected");
    const QList<double> marks{0, 40, 70, 100};
    QTest::newRow("on a mark") << marks << 40.0 << 1 << 70.0;
    // 55 lies 15 away from both 40 and 70. The tie goes to the lower mark, so one step up gives
    // 70; counted from 70 it would give 100.
    QTest::newRow("between, nearer below") << marks << 55.0 << 1 << 70.0;
    QTest::newRow("top stays") << marks << 100.0 << 1 << 100.0;
    // Two steps are two marks: from 70 past 40 to 0.
    QTest::newRow("two down") << marks << 70.0 << -2 << 0.0;
    // The nearest mark is 0, already the first, so a step down ends there and not below it.
    QTest::newRow("below all") << marks << -30.0 << -1 << 0.0;
    // Far above small marks the nearest is the last one, not the first.
    QTest::newRow("far above") << QList<double>{0, 0.01, 0.1} << 5.0 << 1 << 0.1;
    // The nearest mark to 5 is 0.1, and one step down from it is 0.01.
    QTest::newRow("far above, down") << QList<double>{0, 0.01, 0.1} << 5.0 << -1 << 0.01;
    // Without marks the box steps as usual by 1, so two steps lead from 5 to 7.
    QTest::newRow("no suggestions") << QList<double>{} << 5.0 << 2 << 7.0;
}

void TestPropertyViews::suggestionsStepFromNearestValue()
{
    QFETCH(QList<double>, suggestions);
    QFETCH(double, start);
    QFETCH(int, steps);
    QFETCH(double, expected);
    DoubleSpinBoxWithSuggestions box;
    // A QDoubleSpinBox starts with a range of 0 to 99.99, which would clip the start values -30
    // and 100.
    box.setRange(-1000, 1000);
    box.setSuggestions(suggestions);
    box.setValue(start);
    box.stepBy(steps);
    QCOMPARE(box.value(), expected);
}

// A band is one property with two boxes, and each box limits the other. The test follows these
// limits through an edit, a change from outside and a band without any width.
void TestPropertyViews::rangeKeepsItsBoundsAStepApartAndWritesOnce()
{
    Row row("Band");
    auto* view = row.view<DualDoubleSpinBox>();
    QCOMPARE(view->getMode(), DualDoubleSpinBox::DualMode_Range);
    QCOMPARE(view->firstBox()->value(), 0.5);
    QCOMPARE(view->secondBox()->value(), 4.0);
    // Two decimals: each bound's field stops one hundredth short of the other bound.
    QCOMPARE(view->firstBox()->maximum(), 3.99);
    QCOMPARE(view->secondBox()->minimum(), 0.51);
    // The sign between the boxes tells a range from a point, which has a semicolon there.
    QCOMPARE(view->findChildren<QLabel*>().first()->text(), QString("\u2014"));

    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedBand);
    view->firstBox()->setValue(2);
    // Moving the lower bound also moves the minimum of the upper box, yet the object must see a
    // single change.
    QCOMPARE(changes.count(), 1);
    QCOMPARE(row.settings.getBand(), QPointF(2, 4));
    QCOMPARE(view->secondBox()->minimum(), 2.01);

    // The upper box has a minimum of 2.01 at this moment. Unless its limits give way before the
    // value is set, the new 2 would be clipped to 2.01.
    row.settings.setBand(QPointF(1, 2)); // below the box's current minimum
    flush();
    QCOMPARE(view->firstBox()->value(), 1.0);
    QCOMPARE(view->secondBox()->value(), 2.0);
    QCOMPARE(view->firstBox()->maximum(), 1.99);
    QCOMPARE(view->secondBox()->minimum(), 1.01);

    // A band stored without width (a file of an older version) shows as stored.
    row.settings.setBand(QPointF(3, 3));
    flush();
    QCOMPARE(view->firstBox()->value(), 3.0);
    QCOMPARE(view->secondBox()->value(), 3.0);
    // The edit and the two calls of setBand make three. A display that wrote back would add to
    // them.
    QCOMPARE(changes.count(), 3);
}

// The same pair of boxes serves whole and fractional points. A QPoint drops the fraction on
// saving, while a QPointF keeps it.
void TestPropertyViews::pointBoxesTruncateAndPointFKeepsFraction()
{
    Row origin("Origin");
    auto* point = origin.view<DualDoubleSpinBox>();
    QCOMPARE(point->getMode(), DualDoubleSpinBox::DualMode_Point);
    QCOMPARE(point->findChildren<QLabel*>().first()->text(), QString(";"));
    point->firstBox()->setValue(2.75);
    // 2.75 is cut to 2 and not rounded to 3. The y of 4 was not touched and is written back with
    // it.
    QCOMPARE(origin.settings.getOrigin(), QPoint(2, 4));
    flush();
    QVERIFY(origin.resetButton()->isChecked());
    // Returns to 3 and 4. The box then shows what is stored, and the 2.75 typed before is gone.
    origin.settings.resetOrigin();
    flush();
    QCOMPARE(point->firstBox()->value(), 3.0);
    QVERIFY(!origin.resetButton()->isChecked());

    Row offset("Offset");
    auto* pointF = offset.view<DualDoubleSpinBox>();
    QCOMPARE(pointF->getMode(), DualDoubleSpinBox::DualMode_PointF);
    QVERIFY(!offset.resetButton()->isChecked()); // default parsed from "QPointF(0.25, -1.5)"
    pointF->secondBox()->setValue(2.25);
    QCOMPARE(offset.settings.getOffset(), QPointF(0.25, 2.25));
    offset.settings.setOffset(QPointF(-3.5, 7));
    flush();
    QCOMPARE(pointF->firstBox()->value(), -3.5);
    QCOMPARE(pointF->secondBox()->value(), 7.0);
}

// Slider and box belong to one property. The write is immediate, and the partner learns of it from
// the object through the event queue.
void TestPropertyViews::sliderAndSpinBoxWriteAndFollowEachOther()
{
    Row row("Gain");
    auto* view = row.view<SliderPropertyView>();
    QVERIFY(view);
    QCOMPARE(view->getSlider()->minimum(), 0);
    QCOMPARE(view->getSlider()->maximum(), 100);
    QCOMPARE(view->getSlider()->singleStep(), 5);
    QCOMPARE(view->getSpinBox()->value(), 50);

    view->getSlider()->setValue(70);
    QCOMPARE(row.settings.getGain(), 70);
    flush();
    QCOMPARE(view->getSpinBox()->value(), 70);
    QVERIFY(row.resetButton()->isChecked());

    view->getSpinBox()->setValue(50);
    flush();
    QCOMPARE(view->getSlider()->value(), 50);
    // 50 is the default, so the mark goes out again although the value came there by an edit and
    // not by a reset.
    QVERIFY(!row.resetButton()->isChecked());
}

void TestPropertyViews::boolFollowsWithoutWritingBackAndWritesOnClick()
{
    Row row("Enabled");
    auto* box = editorOf<QCheckBox>(row.view<BoolPropertyView>());
    QVERIFY(box->isChecked());
    // The check box has no text, as the header of the row already names the setting.
    QVERIFY(box->text().isEmpty());

    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedEnabled);
    row.settings.setEnabled(false);
    flush();
    QVERIFY(!box->isChecked());
    // The update of the box must not be taken for a click and written back.
    QCOMPARE(changes.count(), 1);
    QVERIFY(row.resetButton()->isChecked());

    box->click();
    QVERIFY(row.settings.getEnabled());
}

// The list shows the enum's keys in their order, so index 2 stands for Track and index 0 for
// Nothing. An icon belongs to a single entry: Blob has one, Nothing does not.
void TestPropertyViews::enumListsTranslatedKeysWithIconsAndWritesValue()
{
    Row row("OverlayOptions");
    auto* combo = editorOf<QComboBox>(row.view<EnumPropertyView>());
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->itemText(0), QString("Nothing"));
    QCOMPARE(combo->currentText(), QString("Blob"));
    QVERIFY(!combo->itemIcon(1).isNull());
    QVERIFY(combo->itemIcon(0).isNull());
    QCOMPARE(combo->iconSize(), QSize(20, 20));
    QVERIFY(!row.resetButton()->isChecked());

    combo->setCurrentIndex(2);
    // Read without flush(): a choice is written at once. The reset mark follows from the event
    // queue.
    QCOMPARE(row.settings.getOverlayOptions(), PropertyEditorSettings::Overlay::Track);
    flush();
    QVERIFY(row.resetButton()->isChecked());

    row.settings.setOverlayOptions(PropertyEditorSettings::Overlay::Nothing);
    flush();
    QCOMPARE(combo->currentIndex(), 0);
}

namespace {
// Translates one choice the way a language file would.
class ChoiceTranslator : public QTranslator
{
public:
    // Answers for two texts, each told by its context as well as its source, so the same word
    // elsewhere stays as it is.
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (QByteArray(context) == "Overlay" && QByteArray(source) == "Blob")
            return QStringLiteral("Animal outline");
        if (QByteArray(context) == "Generic" && QByteArray(source) == "No")
            return QString::fromUtf8("Нет");
        // A null string means that this translator has nothing to say, and Qt goes on to the next
        // one or to the source text.
        return QString();
    }
};
} // namespace

// The mark must name the default as the editor would display it and not as it is stored:
// translated, with prefix, suffix and decimals, and for a list the entry's text even where an
// index is stored.
void TestPropertyViews::resetMarkNamesDefaultAsTheEditorShowsIt_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("shown");
    QTest::newRow("choice, translated") << "OverlayOptions" << "Animal outline";
    QTest::newRow("choice, untranslated key") << "SignalType" << "Random";
    QTest::newRow("number with prefix") << "Threshold" << QString::fromUtf8("±0.50");
    QTest::newRow("number with suffix") << "Channels" << "8 ch";
    QTest::newRow("list entry by index") << "Montage" << "Bipolar";
    QTest::newRow("list entry by text") << "Language" << "en_US";
    QTest::newRow("yes/no, on") << "Enabled" << "Yes";
    QTest::newRow("yes/no, off, translated") << "BetweenAnnotations" << QString::fromUtf8("Нет");
    // The suffix stands once, behind the upper bound, although each bound has a box of its own.
    QTest::newRow("range") << "Band" << QString::fromUtf8("0.50–4.00 Hz");
    QTest::newRow("point") << "Offset" << "0.25; -1.50";
    // Frequency is shown with three decimals; a double without that hint gets two, as in the
    // prefix case above.
    QTest::newRow("number with precision") << "Frequency" << "10.000";
    QTest::newRow("size") << "Area" << "640,480";
}

void TestPropertyViews::resetMarkNamesDefaultAsTheEditorShowsIt()
{
    QFETCH(QString, property);
    QFETCH(QString, shown);
    ChoiceTranslator translator;
    // The translator is in place only while the row is built. The texts are fetched at that time
    // and must stay translated after it is removed.
    QCoreApplication::installTranslator(&translator);
    Row row(property);
    QCoreApplication::removeTranslator(&translator);
    QPushButton* reset = row.resetButton();
    QVERIFY(reset);
    const QString title = QStringLiteral("Set default to '%1'").arg(shown);
    QCOMPARE(reset->toolTip(), title);
    QCOMPARE(reset->accessibleDescription(), title);
    // Read out, the mark names the setting it resets, as its field is named: a page of
    // marks named "Set default to 'Yes'" says nothing of which is which.
    QVERIFY2(!reset->accessibleName().contains(shown), qPrintable(reset->accessibleName()));
    // Asking for a plain QWidget accepts any editor. A view without a single editor of its own
    // gives null, which the next line allows for.
    QWidget* field = editorOf<QWidget>(row.control->getWidgetInfo(0).editor);
    // With a named field the whole accessible name is known. Otherwise only its beginning can be
    // checked.
    if (field && !field->accessibleName().isEmpty())
        QCOMPARE(reset->accessibleName(), QStringLiteral("Reset %1").arg(field->accessibleName()));
    else
        QVERIFY(reset->accessibleName().startsWith(QStringLiteral("Reset ")));
    // A choice's mark says what its list shows for the default.
    if (auto* combo = editorOf<QComboBox>(row.control->getWidgetInfo(0).editor)) {
        row.reset();
        QCOMPARE(combo->currentText(), shown);
    }
    // A number's mark has the digits its field shows for the default.
    row.reset();
    // The loop covers int and double boxes, and both boxes of a pair. Rows without a number field
    // pass it untouched. The mark of a pair names two numbers, so it is searched for the text of
    // each box.
    for (QAbstractSpinBox* box : row.control->findChildren<QAbstractSpinBox*>())
        QVERIFY2(title.contains(box->text()), qPrintable(box->text() + " / " + title));
}

// One view serves both types, so both go through the same steps.
void TestPropertyViews::dateWritesDateIntoDateAndDateTime_data()
{
    QTest::addColumn<QString>("property");
    QTest::newRow("QDate") << "Day";
    QTest::newRow("QDateTime") << "Stamp";
}

void TestPropertyViews::dateWritesDateIntoDateAndDateTime()
{
    QFETCH(QString, property);
    Row row(property);
    auto* edit = editorOf<QDateEdit>(row.view<DatePropertyView>());
    QVERIFY(edit->calendarPopup());
    QCOMPARE(edit->date(), QDate(2024, 5, 17));
    edit->setDate(QDate(2025, 1, 2));
    // toDate() gives the day for either type, so the check need not know which one the property
    // has.
    QCOMPARE(row.settings.getValue(property).toDate(), QDate(2025, 1, 2));
    // A plain QDate is given for Stamp as well, so it has to be converted to the property's own
    // type on the way in.
    row.settings.setValue(property, QDate(2023, 3, 4));
    flush();
    QCOMPARE(edit->date(), QDate(2023, 3, 4));
}

void TestPropertyViews::stringWritesLastTextFromEventLoopAndFollows()
{
    Row row("Title");
    auto* edit = editorOf<QLineEdit>(row.view<StringPropertyView>());
    QCOMPARE(edit->text(), QString("Rat"));
    QCOMPARE(edit->placeholderText(), QString("Animal"));

    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedTitle);
    // Two edits before the event loop runs lead to one write with the later text. The first never
    // reaches the object.
    edit->setText("Rat 7");
    edit->setText("Rat 71");
    QCOMPARE(row.settings.getTitle(), QString("Rat")); // written from the event loop
    flush();
    QCOMPARE(row.settings.getTitle(), QString("Rat 71"));
    QCOMPARE(changes.count(), 1);
    QVERIFY(row.resetButton()->isChecked());

    row.settings.setTitle("Mouse");
    flush();
    QCOMPARE(edit->text(), QString("Mouse"));
    // The second change is the "Mouse" set from outside; showing it in the field adds none.
    QCOMPARE(changes.count(), 2);
}

// Guards the case where a write from the field and a change from outside cross each other in the
// event queue. What the user typed last wins, but a field that was not edited must not write at
// all.
void TestPropertyViews::stringKeepsTypedTextWhileItsWriteIsPending()
{
    {
        // A value set in code right after the editor was built is not undone by it.
        Row fresh("Title");
        fresh.settings.setTitle("Set in code");
        flush();
        QCOMPARE(fresh.settings.getTitle(), QString("Set in code"));
        QCOMPARE(editorOf<QLineEdit>(fresh.view<StringPropertyView>())->text(),
                 QString("Set in code"));
    }

    Row row("Title");
    auto* edit = editorOf<QLineEdit>(row.view<StringPropertyView>());
    edit->setText("a");
    row.settings.setTitle("outside"); // reported while the user's write is on its way
    // By now a write is queued and an update of the field may be as well. If that update were
    // applied, "outside" would replace the text in the field, and "ab" would be lost.
    edit->setText("ab");
    flush();
    QCOMPARE(edit->text(), QString("ab"));
    QCOMPARE(row.settings.getTitle(), QString("ab"));
}

// The usual text field grows with its content, so its size hint has to follow the text. Address is
// the exception and gets a plain QLineEdit, which the layout can stretch.
void TestPropertyViews::stringEditorSizesToTextUnlessStretch()
{
    Row title("Title");
    auto* label = qobject_cast<EditableLabel*>(title.view<StringPropertyView>()->getEditor());
    QVERIFY(label);
    QCOMPARE(label->focusPolicy(), Qt::ClickFocus);
    const int shortWidth = label->sizeHint().width();
    label->setText("A considerably longer animal name");
    QVERIFY(label->sizeHint().width() > shortWidth);
    // The minimum equals the hint, so a layout cannot squeeze the field below its text.
    QCOMPARE(label->minimumSizeHint(), label->sizeHint());
    QTest::keyClick(label, Qt::Key_X); // a user edit resizes the field to its text
    QCOMPARE(label->width(), label->sizeHint().width());

    Row address("Address");
    QWidget* plain = address.view<StringPropertyView>()->getEditor();
    QVERIFY(!qobject_cast<EditableLabel*>(plain));
    QVERIFY(qobject_cast<QLineEdit*>(plain));
}

// The text form has to work in both directions: the object's size is written out as "640,480", and
// typed text of that form is read back into a QSize.
void TestPropertyViews::sizeIsEditedAsText()
{
    Row row("Area");
    auto* edit = editorOf<QLineEdit>(row.view<StringPropertyView>());
    QCOMPARE(edit->text(), QString("640,480"));
    edit->setText("320,240");
    flush();
    QCOMPARE(row.settings.getArea(), QSize(320, 240));
    row.settings.setArea(QSize(1, 2));
    flush();
    QCOMPARE(edit->text(), QString("1,2"));
}

// Works like the single-line text: the write is queued, line breaks are kept, and a change from
// outside replaces the whole text.
void TestPropertyViews::multilineWritesAndFollows()
{
    Row row("Note");
    auto* view = row.view<MultilinePropertyView>();
    auto* edit = editorOf<QPlainTextEdit>(view);
    QCOMPARE(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    edit->setPlainText("line 1\nline 2");
    flush();
    QCOMPARE(row.settings.getNote(), QString("line 1\nline 2"));
    row.settings.setNote("other");
    flush();
    QCOMPARE(edit->toPlainText(), QString("other"));
}

// The argument is either empty or "*.*" for any file, the name of a known group, or a list of
// patterns, which is put in brackets as it stands.
void TestPropertyViews::fileFilterFollowsArgument_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("filter");
    QTest::newRow("none") << "" << QString::fromUtf8("Любой файл(*.*)");
    QTest::newRow("any") << "*.*" << QString::fromUtf8("Любой файл(*.*)");
    QTest::newRow("image") << "Image" << "Image (*.jpg *.png *.jpeg *.bmp)";
    QTest::newRow("video") << "Video" << "Video (*.avi *.mpg *.mpeg *.mp4 *.mov *.mkv *.webm)";
    QTest::newRow("patterns") << "*.png *.jpg" << "(*.png *.jpg)";
}

void TestPropertyViews::fileFilterFollowsArgument()
{
    QFETCH(QString, argument);
    QFETCH(QString, filter);
    QCOMPARE(SpecialPropertyView::fileFilter(argument), filter);
}

// Replaces the file dialog with a function that records each request and returns the prepared
// answer, so the browse buttons can be tested without a window that waits for a user.
void TestPropertyViews::browseWritesChosenPathAndIgnoresCancel()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath("old.png");
    // Creates an empty file: the temporary QFile object closes it at the end of the statement. The
    // picture then names a file that exists, whose folder can be the start of the next browse.
    QFile(existing).open(QIODevice::WriteOnly);

    Row picture("Picture");
    auto* view = picture.view<SpecialPropertyView>();
    QVERIFY(view);
    QVERIFY(view->getBrowseButton());

    QList<SpecialPropertyView::BrowseRequest> requests;
    QString answer;
    // The presenter is set for the class and not for one view, so the picture row and the folder
    // row below both use it.
    SpecialPropertyView::setBrowsePresenter(
        [&](const SpecialPropertyView::BrowseRequest& request, QWidget*) {
            requests.append(request);
            return answer;
        });

    // An empty answer stands for a cancelled dialog and must leave the setting as it was.
    view->getBrowseButton()->click(); // cancelled
    QCOMPARE(picture.settings.getPicture(), QString());
    QCOMPARE(requests.last().filter, QString("(*.png *.jpg)"));
    QVERIFY(requests.last().startFolder.isEmpty());
    QVERIFY(!requests.last().folder);

    answer = existing;
    view->getBrowseButton()->click();
    // A chosen path is written at once; the text field shows it after the queue has run.
    QCOMPARE(picture.settings.getPicture(), existing);
    flush();
    QCOMPARE(editorOf<QLineEdit>(view)->text(), existing);
    view->getBrowseButton()->click(); // starts in the folder of the current file
    QCOMPARE(requests.last().startFolder, QFileInfo(existing).absolutePath());

    Row folder("Folder");
    folder.settings.setFolder(dir.path());
    auto* folderView = folder.view<SpecialPropertyView>();
    // This folder does not exist, and it is still stored as chosen.
    answer = dir.path() + "/sub";
    folderView->getBrowseButton()->click();
    QVERIFY(requests.last().folder);
    // For a folder property the current folder itself is the starting point, whereas a file
    // property starts in the folder that holds the file.
    QCOMPARE(requests.last().startFolder, QFileInfo(dir.path()).absoluteFilePath());
    QCOMPARE(folder.settings.getFolder(), answer);

    // The presenter refers to local variables of this test, so it has to be removed before they go
    // out of scope.
    SpecialPropertyView::setBrowsePresenter({});
}

void TestPropertyViews::pathEditWritesTypedPathOnce()
{
    Row row("Picture");
    auto* edit = editorOf<QLineEdit>(row.view<SpecialPropertyView>());
    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedPicture);
    edit->setText("/a");
    edit->setText("/ab");
    // Several rounds give an echo room to show. If field and property kept answering each other,
    // the rounds would raise the number of changes above one.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
    QCOMPARE(row.settings.getPicture(), QString("/ab"));
    QCOMPARE(edit->text(), QString("/ab"));
    QCOMPARE(changes.count(), 1); // no echo between editor and property
}

// The code label uses capitals and leaves the alpha value out while the colour is opaque. The
// swatch gets its colour through a style sheet, where the code is in small letters.
void TestPropertyViews::colourShowsCodeAndWritesDialogChoice()
{
    Row row("Tint");
    auto* view = row.view<ColorPropertyView>();
    QCOMPARE(view->getCodeLabel()->text(), QString("#00AACC"));
    QVERIFY(view->getSwatch()->styleSheet().contains("background-color:#00aacc;"));
    QCOMPARE(view->getSwatch()->size(), QSize(20, 20));

    row.settings.setTint(QColor(0x11, 0x22, 0x33, 128));
    flush();
    // The alpha value comes first in the code: 128 is 0x80, followed by 11, 22 and 33.
    QCOMPARE(view->getCodeLabel()->text(), QString("#80112233"));
    QVERIFY(row.resetButton()->isChecked());

    view->getSwatch()->click();
    QColorDialog* dialog = view->lastDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->testOption(QColorDialog::ShowAlphaChannel));
    // The dialog must not block, otherwise the click above would not return and the test could not
    // go on.
    QVERIFY(!dialog->isModal());
    QCOMPARE(dialog->currentColor(), QColor(0x11, 0x22, 0x33, 128));
    // Stands for the user's confirmation without driving the dialog. The view has to listen to
    // this signal.
    emit dialog->colorSelected(QColor("#00AACC"));
    QCOMPARE(view->getCodeLabel()->text(), QString("#00AACC")); // at once, not queued
    QCOMPARE(row.settings.getTint(), QColor("#00AACC"));
    QVERIFY(!row.resetButton()->isChecked());
    dialog->close();
}

// The list has three entries, so the valid indexes are 0 to 2. Anything else stored, 3 as well as
// -4, shows as no selection.
void TestPropertyViews::enumStringListIndexMode_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("shown");
    QTest::newRow("first") << QVariant(0) << 0;
    QTest::newRow("last") << QVariant(2) << 2;
    QTest::newRow("count") << QVariant(3) << -1;
    QTest::newRow("below -1") << QVariant(-4) << -1;
}

void TestPropertyViews::enumStringListIndexMode()
{
    QFETCH(QVariant, stored);
    QFETCH(int, shown);
    PropertyEditorSettings settings;
    // Stored before the control is built, so this covers the first display and not an update that
    // follows later.
    settings.setValue("Montage", stored);
    PropertyListControl control(&settings, "Montage", PropertyListControl::ViewSingleProperty);
    auto* view = qobject_cast<EnumStringListPropertyView*>(control.getWidgetInfo(0).editor);
    QVERIFY(view->isIndexMode());
    auto* combo = editorOf<QComboBox>(view);
    QCOMPARE(combo->count(), 3);
    QCOMPARE(combo->currentIndex(), shown);

    combo->setCurrentIndex(1);
    // In this mode the object receives the position in the list, not the entry's text.
    QCOMPARE(settings.getMontage(), 1);
    settings.setMontage(2);
    flush();
    QCOMPARE(combo->currentIndex(), 2);
}

// The counterpart of the index mode: the property is a string, and the entry's own text is stored
// in it.
void TestPropertyViews::enumStringListTextModeStoresEntry()
{
    Row row("Language");
    auto* view = row.view<EnumStringListPropertyView>();
    QVERIFY(!view->isIndexMode());
    auto* combo = editorOf<QComboBox>(view);
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(!row.resetButton()->isChecked());

    QSignalSpy changes(&row.settings, &PropertyEditorSettings::changedLanguage);
    combo->setCurrentIndex(1);
    QCOMPARE(row.settings.getLanguage(), QString("ru_RU"));
    flush();
    QCOMPARE(changes.count(), 1);
    QVERIFY(row.resetButton()->isChecked());

    // A text that is not in the list clears the selection. The list itself stays as it was, so the
    // next known text selects its entry again.
    row.settings.setLanguage("de_DE");
    flush();
    QCOMPARE(combo->currentIndex(), -1);
    row.settings.setLanguage("en_US");
    flush();
    QCOMPARE(combo->currentIndex(), 0);
}

// Goes through one list from empty to three entries and back to two. Each button writes to the
// object at once, while the row of fields is brought up to date from the event queue, so flush()
// precedes each new look at it.
void TestPropertyViews::stringListAddsMovesEditsAndRemoves()
{
    Row row("Items");
    auto* view = row.view<StringListPropertyView>();
    // Finds the buttons by their text, in the order they were made, so the position in the result
    // is the position of the entry. They are looked up again after each change, as the fields
    // shown change with the entries.
    auto buttonsWith = [view](const QString& text) {
        QList<QPushButton*> found;
        for (QPushButton* button : view->getEditor()->findChildren<QPushButton*>())
            if (button->text() == text)
                found.append(button);
        return found;
    };
    auto edits = [view] { return view->getEditor()->findChildren<QLineEdit*>(); };

    QCOMPARE(edits().size(), 0);
    QCOMPARE(buttonsWith("+").size(), 1);
    QVERIFY(row.resetButton()->isChecked()); // an empty list shows as not at default

    buttonsWith("+").first()->click();
    // The plus button appends an empty entry, to be filled in afterwards.
    QCOMPARE(row.settings.getItems(), QStringList({""}));
    flush();
    QCOMPARE(edits().size(), 1);
    // A single entry has no neighbour, so it can move neither up nor down.
    QVERIFY(!buttonsWith("\u2191").first()->isEnabled());
    QVERIFY(!buttonsWith("\u2193").first()->isEnabled());

    row.settings.setItems({"a", "b", "c"});
    flush();
    const QList<QPushButton*> ups = buttonsWith("\u2191");
    const QList<QPushButton*> downs = buttonsWith("\u2193");
    QCOMPARE(ups.size(), 3);
    // Only the ends are barred: the first entry cannot go up, the last cannot go down.
    QVERIFY(!ups[0]->isEnabled() && ups[1]->isEnabled());
    QVERIFY(downs[1]->isEnabled() && !downs[2]->isEnabled());
    // The second entry, "b", changes places with the "a" above it.
    ups[1]->click();
    QCOMPARE(row.settings.getItems(), QStringList({"b", "a", "c"}));
    flush();

    QLineEdit* third = edits()[2];
    QCOMPARE(third->text(), QString("c"));
    third->setText("z");
    // setText() does not emit this signal, so the test sends it as the end of the edit, which is
    // when an entry is written.
    emit third->editingFinished();
    QCOMPARE(row.settings.getItems(), QStringList({"b", "a", "z"}));
    flush();

    // The remove button is labelled with the Cyrillic capital letter that looks like a Latin X;
    // the two do not compare equal. Index 0 takes out "b" and leaves "a" and "z".
    buttonsWith("\u0425")[0]->click();
    QCOMPARE(row.settings.getItems(), QStringList({"a", "z"}));
    flush();
    QCOMPARE(edits().size(), 2);
}

// The button is also an indicator: it is checked while the value differs from the default. A click
// writes the default at once, and mark and field catch up after the flush().
void TestPropertyViews::resetButtonRestoresDefaultAndShowsState()
{
    Row row("Threshold");
    QPushButton* reset = row.resetButton();
    QVERIFY(reset);
    QCOMPARE(reset->size(), QSize(10, 10));
    // It has to be checkable, as its checked state carries the information.
    QVERIFY(reset->isCheckable());
    QCOMPARE(reset->toolTip(), QString::fromUtf8("Set default to '±0.50'"));

    row.settings.setThreshold(-0.25);
    flush();
    QVERIFY(reset->isChecked());
    reset->click();
    QCOMPARE(row.settings.getThreshold(), 0.5);
    flush();
    QVERIFY(!reset->isChecked());
    QCOMPARE(editorOf<QDoubleSpinBox>(row.control->getWidgetInfo(0).editor)->value(), 0.5);
}

void TestPropertyViews::readOnlyAndNoDefaultHaveNoResetButton()
{
    Row address("Address");
    // Callers have to expect null here, because not each row has something to reset.
    QVERIFY(!address.resetButton());
    address.control->showDefaultButtons(true); // nothing to show
    Row op("Operator");
    QVERIFY(!op.resetButton());
    QVERIFY(!op.control->getWidgetInfo(0).editor->isEnabled());
}

// The text "!-" in front marks a unit that is not to be translated and is cut off for display. A
// blank in front is kept, since it separates the number from its unit.
void TestPropertyViews::suffixAndPrefixDisplayForm_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("untranslated") << QString::fromUtf8("!-µV") << QString::fromUtf8("µV");
    QTest::newRow("leading blank") << " s" << " s";
    QTest::newRow("plain") << "Hz" << "Hz";
}

void TestPropertyViews::suffixAndPrefixDisplayForm()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(BasePropertyView::translatedSuffixOrPrefix(text), shown);
}

// The slider is 200 wide and covers 0 to 100, so a press at 50 is a quarter of the way: 25. With
// the direction inverted the same place means 100 - 25 = 75.
void TestPropertyViews::sliderJumpsToClickedPosition_data()
{
    QTest::addColumn<bool>("inverted");
    QTest::addColumn<int>("expected");
    QTest::newRow("plain") << false << 25;
    QTest::newRow("inverted") << true << 75;
}

void TestPropertyViews::sliderJumpsToClickedPosition()
{
    QFETCH(bool, inverted);
    QFETCH(int, expected);
    DirectJumpSlider slider;
    slider.setRange(0, 100);
    // The slider is never shown, so no layout gives it a size; the expected values depend on this
    // width.
    slider.resize(200, 20);
    slider.setInvertedAppearance(inverted);
    QSignalSpy jumps(&slider, &DirectJumpSlider::sliderJump);
    QSignalSpy released(&slider, &QSlider::sliderReleased);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(50, 10));
    QCOMPARE(slider.value(), expected);
    QCOMPARE(jumps.count(), 1);
    QCOMPARE(jumps.first().first().toInt(), expected);
    // The test sends a press and no release, so the slider itself has to report the jump as
    // finished.
    QVERIFY(released.count() >= 1);
}

// In neither state does the wheel turn the slider. The difference is who gets the event: accepted,
// it ends at the slider; ignored, Qt hands it on to the parent, which can scroll.
void TestPropertyViews::sliderWheelGoesToParentOnlyWhenDisabled()
{
    DirectJumpSlider slider;
    slider.setRange(0, 100);
    slider.setValue(40);
    // An angle of 120 is one notch of a common wheel. The result tells whether the slider kept the
    // event.
    auto wheel = [&slider] {
        QWheelEvent event(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&slider, &event);
        return event.isAccepted();
    };
    QVERIFY(wheel());
    QCOMPARE(slider.value(), 40);
    slider.disableMouseWheel(true);
    QVERIFY(!wheel());
    QCOMPARE(slider.value(), 40);
}

namespace {

// A row in a window of its own, in the number language of an interface, with a text
// field beside it to take the keyboard away.
struct ShownRow
{
    // A default-constructed QLocale copies the default in force at that time. As a member it is
    // built before the constructor's body changes the default, so it still holds the old one.
    QLocale before;
    QWidget host;
    QLineEdit* elsewhere = nullptr;
    std::unique_ptr<Row> row;

    ShownRow(const QString& property, const QString& language)
    {
        // Comes before the row is made, because the number fields take their decimal sign from the
        // locale they are built with.
        QLocale::setDefault(LanguageContext::NumberLocaleOf(language));
        host.setLocale(QLocale());
        row = std::make_unique<Row>(property);
        auto* layout = new QVBoxLayout(&host);
        // The layout makes the window the parent of the control, while Row keeps owning it. The
        // destructor depends on this when it lets the row go first.
        layout->addWidget(row->control.get());
        elsewhere = new QLineEdit(&host);
        elsewhere->setAccessibleName(QStringLiteral("elsewhere"));
        layout->addWidget(elsewhere);
        host.show();
        host.activateWindow();
    }
    ~ShownRow()
    {
        // The row goes first; the window then has nothing of it left to delete.
        row.reset();
        QLocale::setDefault(before);
    }
    // The boxes come in the order they were made: for a pair 0 is the first number, the lower
    // bound or x, and 1 the second.
    QList<QAbstractSpinBox*> boxes() const
    {
        return row->control->findChildren<QAbstractSpinBox*>();
    }
    // What the settings hold for the box: a pair holds one number per box.
    double saved(const QString& property, int box) const
    {
        const QVariant value = row->settings.getValue(property);
        if (value.typeId() == QMetaType::QPointF)
            return box == 0 ? value.toPointF().x() : value.toPointF().y();
        return value.toDouble();
    }
};

// The text the field is left with: either decimal sign typed reads as the interface's.
QString asTheFieldShows(QString typed, const QString& language)
{
    const QString point = LanguageContext::NumberLocaleOf(language).decimalPoint();
    // One of the two replacements changes nothing in any language. With a comma as the sign, "0.5"
    // becomes "0,5" and "0,5" stays.
    return typed.replace(QLatin1Char('.'), point).replace(QLatin1Char(','), point);
}

// The signal reports the name of the changed property first. Counting by name keeps changes of
// other settings out, and each match adds one.
int changesOf(const QSignalSpy& spy, const QString& property)
{
    int count = 0;
    for (const QList<QVariant>& change : spy)
        count += change.first().toString() == property;
    return count;
}

} // namespace

// The table multiplies two languages, three ways of finishing and fourteen inputs, 84 entries in
// all. Both decimal signs appear in both languages, since a field must take either.
void TestPropertyViews::typedNumberIsSavedOnceWhenDone_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("saved");
    QTest::addColumn<QString>("done");
    // Numbers such as 0.05 pass through other valid numbers, 0 and 0.0, while they are typed.
    // Saving with each key would store those on the way.
    const QList<QPair<QString, double>> numbers{
        {"0.5", 0.5}, {"0,5", 0.5}, {"2.5", 2.5}, {"7.5", 7.5}, {"12,25", 12.25}, {"0.05", 0.05}};
    for (const char* language : {"en_US", "ru_RU"}) {
        for (const char* done : {"Enter", "leaving", "pause"}) {
            for (const auto& [typed, saved] : numbers) {
                for (const char* property : {"Scale", "Band"}) {
                    QTest::addRow("%s %s %s, %s", language, property, qPrintable(typed), done)
                        << language << property << 0 << typed << saved << done;
                }
            }
            // A whole number is not saved by its first digit either.
            QTest::addRow("%s Channels 10, %s", language, done)
                << language << "Channels" << 0 << "10" << 10.0 << done;
            QTest::addRow("%s Band upper 35,5, %s", language, done)
                << language << "Band" << 1 << "35,5" << 35.5 << done;
        }
    }
}

// While the keys arrive nothing may be saved. Then one way of finishing must lead to exactly one
// change, and no second one may follow from the others.
void TestPropertyViews::typedNumberIsSavedOnceWhenDone()
{
    QFETCH(QString, language);
    QFETCH(QString, property);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(double, saved);
    QFETCH(QString, done);
    const int pause = NumberEntry::pauseMs();
    // A failed check returns from the function at once, so the old pause is restored by a guard
    // and not by a last line.
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    // Typing takes no pause here; the pause that commits is the last key's.
    NumberEntry::setPauseMs(done == QLatin1String("pause") ? 10 : 600000);
    ShownRow shown(property, language);
    // A pair starts apart from every number typed, so each one typed is a change.
    if (property == QLatin1String("Band"))
        shown.row->settings.setBand(QPointF(1, 40));
    QVERIFY(QTest::qWaitForWindowActive(&shown.host));
    QAbstractSpinBox* field = shown.boxes().value(box);
    QVERIFY(field);
    flush();
    if (property == QLatin1String("Band"))
        QCOMPARE(shown.saved(property, box), box == 0 ? 1.0 : 40.0);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    // With all text selected the first key replaces the old number and is not added to it.
    field->selectAll();
    // Made after the band has been set up, so that change is not in the count.
    QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);

    QTest::keyClicks(field, typed);
    flush();
    QCOMPARE(changesOf(changes, property), 0);
    // Prefix and suffix are not typed by the user and are taken off before the comparison.
    QCOMPARE(field->text().remove(field->property("prefix").toString())
                 .remove(field->property("suffix").toString()).trimmed(),
             asTheFieldShows(typed, language));

    if (done == QLatin1String("Enter"))
        QTest::keyClick(field, Qt::Key_Return);
    else if (done == QLatin1String("leaving"))
        shown.elsewhere->setFocus();
    // Retried for a while because the pause case saves from a timer, which flush() does not wait
    // for.
    QTRY_COMPARE(changesOf(changes, property), 1);
    QCOMPARE(shown.saved(property, box), saved);
    // While the field keeps the keyboard it keeps the text typed.
    flush();
    if (field->hasFocus())
        QCOMPARE(field->text().contains(asTheFieldShows(typed, language)), true);
    // Counted once more after the queue has run, so a late second write would show.
    QCOMPARE(changesOf(changes, property), 1);
}

void TestPropertyViews::numberOutOfLimitsIsRefusedWithItsReason_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    for (const char* language : {"en_US", "ru_RU"}) {
        for (const bool enter : {true, false}) {
            const char* how = enter ? "Enter" : "leaving";
            // Out of the limits, and within them with more decimals than the field keeps.
            for (const char* typed : {"5", "1.5", "-2", "1,01", "0.125", "-0,375"})
                QTest::addRow("%s Threshold %s, %s", language, typed, how)
                    << language << "Threshold" << typed << enter;
            // Channels takes 0 to 10, so 11 and -1 are the nearest whole numbers outside on either
            // side.
            for (const char* typed : {"15", "11", "-1"})
                QTest::addRow("%s Channels %s, %s", language, typed, how)
                    << language << "Channels" << typed << enter;
        }
    }
}

// A number the field cannot take must not be changed quietly into one it can. The setting stays as
// it was, and the reason quotes what was typed.
void TestPropertyViews::numberOutOfLimitsIsRefusedWithItsReason()
{
    QFETCH(QString, language);
    QFETCH(QString, property);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    // Ten minutes, so the pause cannot end the typing during the test; Enter or leaving the field
    // has to do it.
    NumberEntry::setPauseMs(600000);
    ShownRow shown(property, language);
    QVERIFY(QTest::qWaitForWindowActive(&shown.host));
    QAbstractSpinBox* field = shown.boxes().value(0);
    QVERIFY(field);
    const double before = shown.saved(property, 0);
    const QString shownBefore = field->text();
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);
    QTest::keyClicks(field, typed);
    if (enter)
        QTest::keyClick(field, Qt::Key_Return);
    else
        shown.elsewhere->setFocus();
    flush();
    QCOMPARE(changesOf(changes, property), 0);
    QCOMPARE(shown.saved(property, 0), before);
    // Whole and fractional fields have separate classes, each with its own refusal(). A field of
    // neither class leaves the reason empty, which fails the next check.
    auto* whole = qobject_cast<IntSpinBox*>(field);
    auto* fraction = qobject_cast<DoubleSpinBoxWithSuggestions*>(field);
    const QString reason = whole ? whole->refusal() : fraction ? fraction->refusal() : QString();
    QVERIFY2(reason.contains(asTheFieldShows(typed, language)), qPrintable(reason));
    // The reason is also the field's accessible description, so a screen reader can tell it.
    QCOMPARE(field->accessibleDescription(), reason);
    // Enter keeps the number to mend; a field left shows what is saved.
    if (enter)
        QVERIFY(field->text().contains(asTheFieldShows(typed, language)));
    else
        QCOMPARE(field->text(), shownBefore);
}

void TestPropertyViews::wheelTurnsOnlyAFieldTheUserPicked_data()
{
    QTest::addColumn<QString>("property");
    for (const char* property : {"Threshold", "Channels", "SignalType", "Band", "Scale"})
        QTest::newRow(property) << property;
}

// Scrolling a page with the pointer over a field must not change the setting. Each number field
// and choice is tried without the keyboard first, then one of them after it was picked.
void TestPropertyViews::wheelTurnsOnlyAFieldTheUserPicked()
{
    QFETCH(QString, property);
    ShownRow shown(property, QStringLiteral("en_US"));
    QVERIFY(QTest::qWaitForWindowActive(&shown.host));
    // A band contributes two fields, the others one, so the loop below covers both bounds.
    QList<QWidget*> controls;
    for (QWidget* widget : shown.row->control->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractSpinBox*>(widget) || qobject_cast<QComboBox*>(widget))
            controls << widget;
    }
    QVERIFY(!controls.isEmpty());
    const auto wheel = [](QWidget* control) {
        QWheelEvent event(QPointF(5, 5), control->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(control, &event);
        return event.isAccepted();
    };
    QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);
    for (QWidget* control : std::as_const(controls)) {
        // The keyboard is moved away before each try, so that no field counts as picked.
        shown.elsewhere->setFocus();
        QTRY_VERIFY(shown.elsewhere->hasFocus());
        // Passed on to the page, which scrolls.
        QVERIFY(!wheel(control));
        flush();
        QCOMPARE(changesOf(changes, property), 0);
        QVERIFY(!control->hasFocus());
        // WheelFocus is StrongFocus with one more bit for the wheel. Masked with it, a result of
        // StrongFocus means that Tab and click give the field the keyboard but the wheel does not.
        QCOMPARE(control->focusPolicy() & Qt::WheelFocus, Qt::StrongFocus);
    }
    // Picked, the field turns with the wheel as before: a number field by a click in it.
    QWidget* first = controls.first();
    // The click goes to the line edit inside the box, as that is the widget under the pointer
    // there.
    if (auto* box = qobject_cast<QAbstractSpinBox*>(first))
        QTest::mouseClick(box->findChild<QLineEdit*>(), Qt::LeftButton);
    else
        first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    wheel(first);
    QTRY_COMPARE(changesOf(changes, property), 1);
}

// Shown, a form gives the keyboard to its first text field, never to a number or a choice,
// where a key meant for the page would change the setting.
void TestPropertyViews::fieldsTakeNoKeyboardByThemselves()
{
    for (const char* property : {"Threshold", "Channels", "SignalType", "Band", "Title"}) {
        // A new window for each property, because the keyboard is given out when the window is
        // first shown.
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        PropertyEditorSettings settings;
        auto* control = new PropertyListControl(&settings, QString::fromLatin1(property),
                                                PropertyListControl::ViewSingleProperty);
        layout->addWidget(control);
        // The window's own keyboard holder: a form that takes the keyboard takes it from here.
        host.setFocusPolicy(Qt::ClickFocus);
        host.setFocus();
        host.show();
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        flush();
        QWidget* focused = QApplication::focusWidget();
        // A spin box has a line edit inside it, so a line edit counts as a text field only if its
        // parent is no spin box. The cast of a null pointer gives null, and the parent is then not
        // asked for.
        const bool text = qobject_cast<QLineEdit*>(focused)
                          && !qobject_cast<QAbstractSpinBox*>(focused->parentWidget());
        if (QByteArray(property) == "Title")
            QVERIFY(text);
        else
            QVERIFY2(!focused || !control->isAncestorOf(focused),
                     qPrintable(QString::fromLatin1(property) + ": "
                                + focused->metaObject()->className()));
    }
}

namespace {

// Types the text into the field as a user does, the field's own text replaced.
void typeInto(QAbstractSpinBox* field, const QString& text)
{
    field->setFocus();
    // When this fails it returns from the helper alone; the calling test goes on with the failure
    // recorded.
    QTRY_VERIFY(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, text);
}

// The wheel turned one notch down over the widget; true when the widget took it.
bool wheelDown(QWidget* widget)
{
    // The negative angle means downwards, one notch. The position is given for the widget and for
    // the screen, as Qt expects both.
    QWheelEvent event(QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
    // An event left unaccepted is one the widget passed on, so this result is the opposite of
    // scrolling the page.
    return event.isAccepted();
}

// Counts the Page Up and Page Down keys that reach the window, as its page would scroll.
class PageKeysReaching : public QObject
{
public:
    int count = 0;

protected:
    // Installed on the window, the filter sees a key only when the field did not use it and Qt
    // passed it up to the parents. The event is counted and then goes on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            count += key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The note beside the field while it shows a reason; null when none shows.
FieldNote* shownNote(QAbstractSpinBox* field)
{
    // A field without a NumberEntry, or one whose entry has no note yet, both count as showing
    // none.
    NumberEntry* entry = NumberEntry::of(field);
    FieldNote* note = entry ? entry->note() : nullptr;
    return note && note->isVisible() ? note : nullptr;
}

// Puts the place of a widget into the window's coordinates, so that rectangles of widgets with
// different parents can be compared. The window has to be an ancestor of the widget.
QRect placeIn(const QWidget* widget, const QWidget* window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

} // namespace

// A band keeps a width: a bound typed onto or past the other is refused with the reason,
// which names the bound the field takes; one a step short of it is saved as typed.
void TestPropertyViews::aBandBoundTypedPastTheOtherIsRefused_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("saved");
    // The number the reason has to name, written with a point and converted to the interface's
    // sign later. It stays empty where the bound is saved, as it is not looked at then.
    QTest::addColumn<QString>("limit");
    for (const char* language : {"en_US", "ru_RU"}) {
        // The band is 0.5 to 4 Hz, kept to two decimals.
        QTest::addRow("%s lower a step short", language) << language << 0 << "3.99" << true << "";
        QTest::addRow("%s lower onto the upper", language) << language << 0 << "4" << false
                                                           << "3.99";
        QTest::addRow("%s lower past the upper", language) << language << 0 << "4,5" << false
                                                           << "3.99";
        QTest::addRow("%s upper a step short", language) << language << 1 << "0,51" << true << "";
        QTest::addRow("%s upper onto the lower", language) << language << 1 << "0.5" << false
                                                           << "0.51";
        QTest::addRow("%s upper past the lower", language) << language << 1 << "0.2" << false
                                                           << "0.51";
    }
}

// Both outcomes run through the same steps up to Enter. The check that the stored band has a width
// applies to either, after which the saved case returns early.
void TestPropertyViews::aBandBoundTypedPastTheOtherIsRefused()
{
    QFETCH(QString, language);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(bool, saved);
    QFETCH(QString, limit);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(600000);
    ShownRow shown(QStringLiteral("Band"), language);
    QVERIFY(QTest::qWaitForWindowActive(&shown.host));
    QAbstractSpinBox* field = shown.boxes().value(box);
    QVERIFY(field);
    QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);
    typeInto(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    flush();
    const QPointF band = shown.row->settings.getBand();
    QVERIFY2(band.x() < band.y(), "a band without width was saved");
    if (saved) {
        QCOMPARE(changesOf(changes, QStringLiteral("Band")), 1);
        QCOMPARE(shown.saved(QStringLiteral("Band"), box),
                 QString(typed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble());
        return;
    }
    QCOMPARE(changesOf(changes, QStringLiteral("Band")), 0);
    QCOMPARE(band, QPointF(0.5, 4));
    const QString reason = field->accessibleDescription();
    // The reason has to tell both numbers: the one typed and the nearest one the field would take.
    QVERIFY2(reason.contains(asTheFieldShows(typed, language))
                 && reason.contains(asTheFieldShows(limit, language)),
             qPrintable(reason));
    QVERIFY(shownNote(field));
}

// After Enter or a pause the number is done: Page Up, Page Down and the wheel go on to the
// page and change nothing. A click in the field picks it again, and they step it.
void TestPropertyViews::keysAndWheelStepANumberOnlyWhileItIsEdited_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("done");
    // The code of the key to press, or 0 for the wheel, which has no key.
    QTest::addColumn<int>("input");
    const struct
    {
        const char* name;
        const char* property;
        int box;
        const char* typed;
    } fields[] = {{"Threshold", "Threshold", 0, "0.3"},
                  {"Channels", "Channels", 0, "5"},
                  {"Band lower", "Band", 0, "1"},
                  {"Band upper", "Band", 1, "3"}};
    const struct
    {
        const char* name;
        int input;
    } inputs[] = {{"Page Down", Qt::Key_PageDown}, {"Page Up", Qt::Key_PageUp}, {"wheel", 0}};
    for (const auto& field : fields) {
        for (const char* done : {"Enter", "pause"}) {
            for (const auto& input : inputs)
                QTest::addRow("%s, %s, %s", field.name, done, input.name)
                    << field.property << field.box << field.typed << done << input.input;
        }
    }
}

// First the finished field is given a key or the wheel and must pass it on; after a click in it
// the same input must change the number.
void TestPropertyViews::keysAndWheelStepANumberOnlyWhileItIsEdited()
{
    QFETCH(QString, property);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(QString, done);
    QFETCH(int, input);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(done == QLatin1String("pause") ? 10 : 600000);
    ShownRow shown(property, QStringLiteral("en_US"));
    PageKeysReaching page;
    // The filter object is destroyed before the window. Qt drops a destroyed filter by itself, so
    // it need not be removed.
    shown.host.installEventFilter(&page);
    QVERIFY(QTest::qWaitForWindowActive(&shown.host));
    QAbstractSpinBox* field = shown.boxes().value(box);
    QVERIFY(field);
    QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);
    typeInto(field, typed);
    if (done == QLatin1String("Enter"))
        QTest::keyClick(field, Qt::Key_Return);
    // The number has to be saved before the test goes on, since the field counts as done only from
    // then on.
    QTRY_COMPARE(changesOf(changes, property), 1);
    flush();
    const double kept = shown.saved(property, box);
    const QString shownText = field->text();
    // True when the page got the input: the wheel event was not accepted, or the key arrived at
    // the window exactly once.
    const auto give = [&] {
        if (input == 0)
            return !wheelDown(field);
        const int before = page.count;
        QTest::keyClick(field, Qt::Key(input));
        return page.count == before + 1;
    };
    QVERIFY2(give(), "the field kept what the page was given");
    flush();
    QCOMPARE(changesOf(changes, property), 1);
    QCOMPARE(shown.saved(property, box), kept);
    QCOMPARE(field->text(), shownText);
    // Passing the input on does not cost the field its focus. What keeps the number still is that
    // its edit is finished.
    QVERIFY(field->hasFocus());

    // The click alone makes the difference: the keyboard was in the field all the time.
    QTest::mouseClick(field->findChild<QLineEdit*>(), Qt::LeftButton);
    QVERIFY2(!give(), "a field picked again did not take the key or the wheel");
    QTRY_COMPARE(changesOf(changes, property), 2);
    QVERIFY(shown.saved(property, box) != kept);
}

// Esc drops the number typed, and a refusal with it: the field shows what is saved and
// saves nothing, neither after the pause nor when it is left. Only the next Esc is the
// window's, which closes.
void TestPropertyViews::escapeDropsWhatWasTypedAndSavesNothing_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("typed");
    // True where Enter is pressed first, so that the number is refused and Esc has a reason to
    // clear as well. The inputs for it have too many decimals or exceed the limit of 10.
    QTest::addColumn<bool>("entered");
    for (const char* language : {"en_US", "ru_RU"}) {
        QTest::addRow("%s Threshold typed", language) << language << "Threshold" << 0 << "0.7"
                                                      << false;
        QTest::addRow("%s Channels typed", language) << language << "Channels" << 0 << "9"
                                                     << false;
        QTest::addRow("%s Band lower typed", language) << language << "Band" << 0 << "1,5"
                                                       << false;
        QTest::addRow("%s Band upper typed", language) << language << "Band" << 1 << "3.5"
                                                       << false;
        // The text stops after the decimal sign, where it is no finished number yet.
        QTest::addRow("%s Threshold half typed", language) << language << "Threshold" << 0
                                                           << "0," << false;
        QTest::addRow("%s Threshold refused", language) << language << "Threshold" << 0
                                                        << "0.125" << true;
        QTest::addRow("%s Channels refused", language) << language << "Channels" << 0 << "15"
                                                       << true;
    }
}

// Follows one field through two presses of Esc: the first belongs to the number, the second to the
// dialog. Between them the two other ways of saving, pause and leaving, are tried to show that
// nothing is left over.
void TestPropertyViews::escapeDropsWhatWasTypedAndSavesNothing()
{
    QFETCH(QString, language);
    QFETCH(QString, property);
    QFETCH(int, box);
    QFETCH(QString, typed);
    QFETCH(bool, entered);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    // Short, because the test waits it out in full, and it is the same value that the field's own
    // timer works with.
    NumberEntry::setPauseMs(50);
    const QLocale before = QLocale();
    // The locale is put back by a guard because this test builds its own dialog and does not use
    // ShownRow, which would do it.
    const auto locale = qScopeGuard([before] { QLocale::setDefault(before); });
    QLocale::setDefault(LanguageContext::NumberLocaleOf(language));
    // A window without a button to close it but Esc, as a configuration dialog.
    QDialog dialog;
    dialog.setLocale(QLocale());
    Row row(property);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(row.control.get());
    auto* elsewhere = new QLineEdit(&dialog);
    layout->addWidget(elsewhere);
    // The layout made the dialog the parent of the control, which Row owns. The guard is declared
    // last and so runs first, and from then on the control has one owner again.
    const auto detach = qScopeGuard([&row] { row.control->setParent(nullptr); });
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QAbstractSpinBox* field = row.control->findChildren<QAbstractSpinBox*>().value(box);
    QVERIFY(field);
    flush();
    // Text, description and stored value are noted before the typing, as Esc has to bring the
    // first two back and must leave the third alone.
    const QString shownBefore = field->text();
    const QString description = field->accessibleDescription();
    const QVariant saved = row.settings.getValue(property);
    QSignalSpy changes(&row.settings, &AbstractSettings::propertyChanged);
    typeInto(field, typed);
    if (entered) {
        QTest::keyClick(field, Qt::Key_Return);
        // Proves that the refusal took place, so that its absence after Esc means something.
        QVERIFY(shownNote(field));
    }
    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY2(dialog.isVisible(), "the first Esc closed the window");
    QCOMPARE(field->text(), shownBefore);
    QCOMPARE(field->accessibleDescription(), description);
    QVERIFY(!shownNote(field));
    // A pause as long as the one that takes a number, begun after the Esc, runs out after it.
    QTimer pauseAfter;
    pauseAfter.setSingleShot(true);
    QSignalSpy ranOut(&pauseAfter, &QTimer::timeout);
    // Started after the Esc with the same length, so a timer still running in the field would have
    // fired before this one.
    pauseAfter.start(NumberEntry::pauseMs());
    QVERIFY(ranOut.wait(TestWaitGuardMs));
    // Leaving the field is another way of saving a number. With nothing typed any more it must not
    // write.
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    flush();
    QCOMPARE(changesOf(changes, property), 0);
    QCOMPARE(row.settings.getValue(property), saved);
    QCOMPARE(field->text(), shownBefore);
    // Nothing typed is left to drop: Esc in the field is the window's.
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(!dialog.isVisible());
    // Esc rejects a dialog, so this tells a normal close by the key from any other way of hiding
    // it.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(changesOf(changes, property), 0);
}

// A setting changed elsewhere (the command server, another window) while its field is
// being typed in: the change is kept and shown, and the note beside the field says which
// number typed was not saved. A change that leaves the field's own number as it was
// leaves the typing alone.
void TestPropertyViews::aValueSetElsewhereWhileTypingIsTold_data()
{
    QTest::addColumn<QString>("language");
    for (const char* language : {"en_US", "ru_RU"})
        QTest::newRow(language) << language;
}

// The first part changes the very number being typed, and the outside value wins with a note. The
// second part changes the other half of a pair, and the typing goes on undisturbed.
void TestPropertyViews::aValueSetElsewhereWhileTypingIsTold()
{
    QFETCH(QString, language);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(600000);
    {
        ShownRow shown(QStringLiteral("Threshold"), language);
        QVERIFY(QTest::qWaitForWindowActive(&shown.host));
        QAbstractSpinBox* field = shown.boxes().value(0);
        QVERIFY(field);
        const QString description = field->accessibleDescription();
        QSignalSpy changes(&shown.row->settings, &AbstractSettings::propertyChanged);
        typeInto(field, QStringLiteral("0.7"));
        // Arrives while 0.7 stands unsaved in the field.
        shown.row->settings.setThreshold(0.9);
        flush();
        QCOMPARE(shown.row->settings.getThreshold(), 0.9);
        // The one change is the 0.9 from outside. The 0.7 was not written, neither before nor
        // after it.
        QCOMPARE(changesOf(changes, QStringLiteral("Threshold")), 1);
        // Only the end is compared, as the field has a prefix in front of the number.
        QVERIFY2(field->text().endsWith(asTheFieldShows(QStringLiteral("0.90"), language)),
                 qPrintable(field->text()));
        FieldNote* note = shownNote(field);
        QVERIFY(note);
        // The note needs both numbers: the 0.7 that was lost and the 0.90 that holds now, the
        // latter with the decimals the field shows.
        QVERIFY2(note->text().contains(asTheFieldShows(QStringLiteral("0.7"), language))
                     && note->text().contains(asTheFieldShows(QStringLiteral("0.90"), language)),
                 qPrintable(note->text()));
        QCOMPARE(field->accessibleDescription(), note->text());
        // What is typed next is the user's again, and so is the description.
        typeInto(field, QStringLiteral("0.3"));
        QVERIFY(!shownNote(field));
        QCOMPARE(field->accessibleDescription(), description);
        QTest::keyClick(field, Qt::Key_Return);
        flush();
        QCOMPARE(shown.row->settings.getThreshold(), 0.3);
    }
    {
        ShownRow shown(QStringLiteral("Band"), language);
        QVERIFY(QTest::qWaitForWindowActive(&shown.host));
        QAbstractSpinBox* lower = shown.boxes().value(0);
        QVERIFY(lower);
        typeInto(lower, QStringLiteral("1.5"));
        // Moves the upper bound from 4 to 6 and leaves the lower at 0.5, so the object reports a
        // change, but not one of the number in this field.
        shown.row->settings.setBand(QPointF(0.5, 6));
        flush();
        QVERIFY(!shownNote(lower));
        QVERIFY2(lower->text().contains(asTheFieldShows(QStringLiteral("1.5"), language)),
                 qPrintable(lower->text()));
        QTest::keyClick(lower, Qt::Key_Return);
        flush();
        // The lower bound typed is joined with the new upper bound. Writing the pair as it was
        // when the typing began would bring back the 4.
        QCOMPARE(shown.row->settings.getBand(), QPointF(1.5, 6));
    }
}

// The reason of a refusal shows beside the field, inside its window, whether the field is
// at the top or the bottom; once the field holds another value it is gone, and the field
// is described as before.
void TestPropertyViews::theReasonShowsBesideTheFieldInsideItsWindow_data()
{
    QTest::addColumn<bool>("atTheBottom");
    QTest::newRow("field at the top") << false;
    QTest::newRow("field at the bottom") << true;
}

// The field is put at one edge of the window and the note has to appear on the free side: below a
// field at the top, above one at the bottom.
void TestPropertyViews::theReasonShowsBesideTheFieldInsideItsWindow()
{
    QFETCH(bool, atTheBottom);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(600000);
    QWidget host;
    host.resize(420, 300);
    Row row(QStringLiteral("Threshold"));
    auto* layout = new QVBoxLayout(&host);
    auto* elsewhere = new QLineEdit();
    if (atTheBottom) {
        layout->addWidget(elsewhere);
        // The stretch takes up the free height and pushes the field to the edge, where only one
        // side has room for the note.
        layout->addStretch(100);
        layout->addWidget(row.control.get());
    } else {
        layout->addWidget(row.control.get());
        layout->addStretch(100);
        layout->addWidget(elsewhere);
    }
    const auto detach = qScopeGuard([&row] { row.control->setParent(nullptr); });
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    QAbstractSpinBox* field = row.control->findChild<QAbstractSpinBox*>();
    QVERIFY(field);
    // Moves the value off its default, so that the reset further down is a real change of the
    // number.
    row.settings.setThreshold(0.3);
    flush();
    const QString description = field->accessibleDescription();
    typeInto(field, QStringLiteral("5"));
    QTest::keyClick(field, Qt::Key_Return);
    FieldNote* note = shownNote(field);
    QVERIFY(note);
    QCOMPARE(note->text(), field->accessibleDescription());
    // Both places are expressed in the window's coordinates, as note and field need not have the
    // same parent.
    const QRect noteRect = placeIn(note, &host);
    const QRect fieldRect = placeIn(field, &host);
    QVERIFY2(host.rect().contains(noteRect), "the reason shows outside the window");
    QVERIFY(!noteRect.intersects(fieldRect));
    // QRect::bottom() is the last row of pixels inside the rectangle, so two that touch have a
    // difference of 1. Overlap would give 0 or less.
    const int gap = atTheBottom ? fieldRect.top() - noteRect.bottom()
                                : noteRect.top() - fieldRect.bottom();
    QVERIFY2(gap > 0 && gap < 12, qPrintable(QString::number(gap)));
    // Leaving the field tells the reason again; the reset to the default ends it.
    elsewhere->setFocus();
    QTRY_VERIFY(elsewhere->hasFocus());
    QVERIFY(shownNote(field));
    // The reset writes 0.5 over the 0.3 that is still stored. With a new value in the field the
    // reason no longer applies.
    QTest::mouseClick(row.resetButton(), Qt::LeftButton);
    flush();
    QCOMPARE(row.settings.getThreshold(), 0.5);
    QVERIFY(!shownNote(field));
    QCOMPARE(field->accessibleDescription(), description);
}

// A window's action (a dialog's Export) goes on only with the numbers its fields show: a
// number typed is taken first; one refused stops the action once, with its reason beside
// the field and the keyboard in it, however the action was tried; the next try goes on with
// the number shown.
void TestPropertyViews::aWindowActsOnlyOnTheNumbersItShows_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("tries");
    // One number per try: the value the action must use, or -1 where it must not run.
    QTest::addColumn<QList<int>>("used");
    // The first click is stopped, and the second goes on with the 125 that the field shows again.
    const QList<int> stopped{-1, 125};
    QTest::newRow("fits, clicked") << "250" << QStringList{"click"} << QList<int>{250};
    // Buttons in a QDialog are auto-default, so Enter in the field also presses Export. The number
    // has to be taken before that action reads it.
    QTest::newRow("fits, Enter") << "250" << QStringList{"Enter"} << QList<int>{250};
    QTest::newRow("fits, shortcut") << "250" << QStringList{"shortcut"} << QList<int>{250};
    QTest::newRow("out of range, clicked") << "6000" << QStringList{"click", "click"} << stopped;
    // Enter is refused in the field, and the click after it is still stopped once. Only the second
    // click uses 125.
    QTest::newRow("out of range, Enter")
        << "6000" << QStringList{"Enter", "click", "click"} << QList<int>{-1, -1, 125};
    QTest::newRow("out of range, shortcut")
        << "6000" << QStringList{"shortcut", "click", "click"} << QList<int>{-1, -1, 125};
    // The field takes whole numbers, so decimals are refused even where they are zero.
    QTest::newRow("decimals in a whole number, clicked")
        << "250.0" << QStringList{"click", "click"} << stopped;
    QTest::newRow("half typed, clicked") << "-" << QStringList{"click", "click"} << stopped;
}

// Builds a small dialog with one number and one button, then tries the action in the ways the
// table lists. After each try either the number used or the reason for stopping is checked.
void TestPropertyViews::aWindowActsOnlyOnTheNumbersItShows()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, tries);
    QFETCH(QList<int>, used);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(600000);
    QDialog dialog;
    auto* layout = new QHBoxLayout(&dialog);
    auto* rate = new IntSpinBox();
    // 6000 is over the limit, while 250 fits.
    rate->setRange(10, 5000);
    rate->setValue(125);
    auto* act = new QPushButton(QStringLiteral("Export"));
    layout->addWidget(rate);
    layout->addWidget(act);
    QList<int> actions;
    connect(act, &QPushButton::clicked, &dialog, [&] {
        // settle() comes first, as it takes the number being typed or reports that it cannot. The
        // value is read only after that, since before it would still be the old one.
        if (NumberEntry::settle(&dialog))
            actions << rate->value();
    });
    dialog.show();
    dialog.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    typeInto(rate, typed);
    for (int i = 0; i < tries.size(); ++i) {
        const qsizetype before = actions.size();
        // A mouse click may take the keyboard out of the field before the button acts. A shortcut
        // leaves it there, which click() imitates: it presses the button without moving the focus.
        if (tries[i] == QLatin1String("click"))
            QTest::mouseClick(act, Qt::LeftButton);
        else if (tries[i] == QLatin1String("Enter"))
            QTest::keyClick(rate, Qt::Key_Return);
        else
            act->click();
        flush();
        // Both lists have the same length, so each try has its expected result.
        const int expected = used.value(i);
        // The count may rise by one or not at all; an action that ran twice would fail as well.
        QCOMPARE(actions.size(), before + (expected < 0 ? 0 : 1));
        if (expected >= 0) {
            QCOMPARE(actions.last(), expected);
            continue;
        }
        FieldNote* note = shownNote(rate);
        QVERIFY2(note, qPrintable(tries[i]));
        QVERIFY(dialog.rect().contains(placeIn(note, &dialog)));
        QVERIFY2(note->text().contains(typed), qPrintable(note->text()));
        // The keyboard has to be back in the field, or still there, so that the number can be
        // mended without another click.
        QVERIFY(rate->hasFocus());
    }
}

// A window taken down while one of its fields holds a number it cannot take (a dialog closed
// by its own action, or deleted while shown) loses the field's keyboard as it goes: the
// reason is kept on the field, and no note is made in a window that is going away.
void TestPropertyViews::aWindowTakenDownWithARefusedNumberInAFieldEndsCleanly_data()
{
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<bool>("closedFirst");
    QTest::addColumn<QString>("typed");
    QTest::newRow("dialog deleted while shown, out of range") << true << false << "6000";
    QTest::newRow("dialog closed, then deleted, out of range") << true << true << "6000";
    QTest::newRow("dialog deleted while shown, not a number yet") << true << false << "-";
    QTest::newRow("window deleted while shown, out of range") << false << false << "6000";
    QTest::newRow("window closed, then deleted, out of range") << false << true << "6000";
}

void TestPropertyViews::aWindowTakenDownWithARefusedNumberInAFieldEndsCleanly()
{
    QFETCH(bool, dialog);
    QFETCH(bool, closedFirst);
    QFETCH(QString, typed);
    const int pause = NumberEntry::pauseMs();
    const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
    NumberEntry::setPauseMs(600000);
    // QPointer turns null when the window is deleted, which the end of the test asks for. A raw
    // pointer would keep its old value.
    QPointer<QWidget> window = dialog ? new QDialog() : new QWidget();
    auto* layout = new QHBoxLayout(window);
    auto* rate = new IntSpinBox();
    // The range reaches below zero, so a lone minus sign is the possible start of a number and can
    // be typed.
    rate->setRange(-10, 5000);
    rate->setValue(125);
    layout->addWidget(rate);
    layout->addWidget(new QPushButton(QStringLiteral("Export")));
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    typeInto(rate, typed);
    QVERIFY(rate->hasFocus());
    // Typing alone shows no reason. The refusal can come only when the field loses the keyboard,
    // which happens here as the window goes.
    QVERIFY(!shownNote(rate));
    if (closedFirst) {
        // Closing hides the window but does not delete it, as Qt::WA_DeleteOnClose is not set, so
        // the delete that follows is still needed.
        window->close();
        flush();
    }
    // Takes the field along as a child while it still holds the unfinished number. The flush()
    // then delivers whatever was queued during the deletion.
    delete window;
    flush();
    QVERIFY(!window);
    // There may be no active window left, but one that is reported must be on screen.
    QVERIFY(!QApplication::activeWindow() || QApplication::activeWindow()->isVisible());
}

TARVEX_TEST_MAIN(TestPropertyViews)
#include "tst_propertyviews.moc"
#include "moc_PropertyEditorSettings.cpp"
