/*
 * Checks the scale bar, its lock button and the accelerometer row against a small settings object.
 * That object is the shared state: the widgets read scales and flags from it by key, a change in
 * it comes back as a signal or as a row shown or hidden, and a click on a toggle writes its key.
 * The tests go both ways, setting a value and looking at the widget, or clicking and reading the
 * setting. The settings are declared before the widgets that use them and so outlive them.
 */
#include "core/settings/NTSettings.h"
#include "core/settings/SettingsMacros.h"
#include "display/controls/SignalScaleWidget.h"
#include "support/TestMain.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"
#include "widgets/properties/PropertyListControl.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalSpy>

#include <memory>

namespace {

// The first number or value after each name is what the setting starts with; rowsForKeys counts on
// 30 and 10. Label is a text on purpose, to stand for a scale that is not a number.
class ScaleSettings : public NTSettings
{
    Q_OBJECT
    NT_NUMBER(double, VisualXSeconds, 30, 5, 1000, 5)
    NT_NUMBER(double, VisualYScale, 10, 0.1, 10000, 10)
    NT_NUMBER(double, AccYScale, 100, 1, 10000, 10)
    NT_SETTING(bool, LockYScale, true)
    NT_SETTING(bool, ShowAccData, true)
    NT_SETTING(QString, Label, "abc")
public:
    ScaleSettings() : NTSettings(QString(), false) {}
};

// What the bar's layout holds, in order: "x", "y", "lock", "space" or "?".
QStringList layoutItems(const SignalScaleWidget& bar)
{
    QStringList items;
    auto* layout = qobject_cast<QHBoxLayout*>(bar.layout());
    if (!layout)
        return items;
    for (int i = 0; i < layout->count(); ++i) {
        // A spacer has no widget and is sorted out first. Otherwise its null pointer would equal
        // horizontalRow() in a bar without that row and be listed as "x".
        QWidget* widget = layout->itemAt(i)->widget();
        if (!widget)
            items.append(QStringLiteral("space"));
        else if (widget == bar.horizontalRow())
            items.append(QStringLiteral("x"));
        else if (widget == bar.verticalRow())
            items.append(QStringLiteral("y"));
        else if (widget == bar.lockToggle())
            items.append(QStringLiteral("lock"));
        else
            items.append(QStringLiteral("?"));
    }
    return items;
}

// The tips tell what the next press will do, so the unchecked button shows LockTip and the checked
// one UnlockTip.
const QString LockTip = QStringLiteral("Press to lock vertical scale for all graphics");
const QString UnlockTip =
    QStringLiteral("Press to unlock vertical scale for all graphics (individual scale)");

} // namespace

class TestScaleControls : public QObject
{
    Q_OBJECT
private slots:
    void withoutSettingsScalesAreOne();
    void rowsForKeys_data();
    void rowsForKeys();
    void scaleChangesBecomeSignals();
    void valueThatIsNotANumberReadsAsOne();
    void lockShowsCommonRowAndWritesKey();
    void toggleTips();
    void accelerometerRowFollowsVisibility();
    void themeRecoloursToggleIcons();
};

void TestScaleControls::withoutSettingsScalesAreOne()
{
    // Without settings there is nothing to edit: the default keys are kept, both scales fall back
    // to 1, and neither rows nor a layout are built.
    SignalScaleWidget bar(nullptr);
    QCOMPARE(bar.xScale(), 1.0f);
    QCOMPARE(bar.yScale(), 1.0f);
    QCOMPARE(bar.xKey(), QStringLiteral("VisualXSeconds"));
    QCOMPARE(bar.yKey(), QStringLiteral("VisualYScale"));
    QCOMPARE(bar.lockKey(), QStringLiteral("LockYScale"));
    QVERIFY(!bar.horizontalRow());
    QVERIFY(!bar.verticalRow());
    QVERIFY(!bar.layout());

    std::unique_ptr<SignalScaleWidget> locked(
        SignalScaleWidget::createWithLock(nullptr, "LockYScale", "VisualXSeconds", "VisualYScale"));
    // Asking for a lock makes no difference without settings, so callers have to expect a null
    // lockToggle().
    QVERIFY(!locked->lockToggle());
    std::unique_ptr<QWidget> acc(SignalScaleWidget::createAccScale(nullptr, "AccYScale", true));
    QVERIFY(acc->findChildren<QWidget*>().isEmpty());
}

void TestScaleControls::rowsForKeys_data()
{
    QTest::addColumn<QString>("xKey");
    QTest::addColumn<QString>("yKey");
    QTest::addColumn<bool>("withLock");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("both rows") << "VisualXSeconds" << "VisualYScale" << false
                               << QStringList{"x", "y"};
    QTest::newRow("vertical only") << "" << "VisualYScale" << false << QStringList{"y"};
    // The lock stands directly before the vertical row when there is a horizontal one, but at the
    // end, after the space, when the vertical row is alone.
    QTest::newRow("both rows with lock") << "VisualXSeconds" << "VisualYScale" << true
                                         << QStringList{"x", "space", "lock", "y"};
    QTest::newRow("vertical only with lock") << "" << "VisualYScale" << true
                                             << QStringList{"y", "space", "lock"};
}

void TestScaleControls::rowsForKeys()
{
    QFETCH(QString, xKey);
    QFETCH(QString, yKey);
    QFETCH(bool, withLock);
    ScaleSettings settings;
    // Both ways give a bar without a parent, so the unique_ptr is its only owner.
    std::unique_ptr<SignalScaleWidget> bar(
        withLock ? SignalScaleWidget::createWithLock(&settings, "LockYScale", xKey, yKey)
                 : new SignalScaleWidget(&settings, xKey, yKey));
    QTEST(layoutItems(*bar), "items");
    // An empty key means no row and a neutral scale of 1; otherwise the setting's starting value
    // of 30 is read.
    QCOMPARE(bar->xScale(), xKey.isEmpty() ? 1.0f : 30.0f);
    QCOMPARE(bar->yScale(), 10.0f);
    auto* vertical = qobject_cast<PropertyListControl*>(bar->verticalRow());
    QVERIFY(vertical);
    QCOMPARE(vertical->getViewMode(), PropertyListControl::ViewSingleProperty);
    QCOMPARE(vertical->minimumHeight(), 30);
    QCOMPARE(vertical->contentsMargins(), QMargins(0, 0, 0, 0));
    // The lock hides the vertical row's header; otherwise an icon stands for it.
    const auto header = vertical->getWidgetInfo(yKey).header;
    QVERIFY(header);
    QCOMPARE(header->isHidden(), withLock);
    if (!withLock)
        QCOMPARE(header->toolTip(), QStringLiteral("Vertical scale"));
}

void TestScaleControls::scaleChangesBecomeSignals()
{
    ScaleSettings settings;
    SignalScaleWidget bar(&settings);
    QSignalSpy xSpy(&bar, &SignalScaleWidget::xscaleChanged);
    QSignalSpy ySpy(&bar, &SignalScaleWidget::yscaleChanged);
    // Each setter has to reach its own signal only, and Label, which is no key of this bar,
    // neither. So both counts are 1 after three changes.
    settings.setVisualYScale(20);
    settings.setVisualXSeconds(50);
    settings.setLabel(QStringLiteral("other"));
    QCOMPARE(ySpy.count(), 1);
    QCOMPARE(ySpy[0][0].toFloat(), 20.0f);
    QCOMPARE(xSpy.count(), 1);
    QCOMPARE(xSpy[0][0].toFloat(), 50.0f);
    // The row edits the setting itself.
    QVERIFY(settings.setValue(QStringLiteral("VisualYScale"), 5.0));
    QCOMPARE(ySpy.count(), 2);
    QCOMPARE(bar.yScale(), 5.0f);
}

void TestScaleControls::valueThatIsNotANumberReadsAsOne()
{
    ScaleSettings settings;
    // One key does not exist and the other holds "abc"; both read as 1. A scale of 0 would be of
    // no use as a factor or divisor.
    SignalScaleWidget bar(&settings, QStringLiteral("Missing"), QStringLiteral("Label"));
    QSignalSpy ySpy(&bar, &SignalScaleWidget::yscaleChanged);
    QCOMPARE(bar.xScale(), 1.0f);
    QCOMPARE(bar.yScale(), 1.0f);
    settings.setLabel(QStringLiteral("xyz"));
    // The change is still announced although the scale was 1 before and is 1 after: the signal
    // follows the setting, not the number read from it.
    QCOMPARE(ySpy.count(), 1);
    QCOMPARE(ySpy[0][0].toFloat(), 1.0f);
}

void TestScaleControls::lockShowsCommonRowAndWritesKey()
{
    ScaleSettings settings;
    std::unique_ptr<SignalScaleWidget> bar(
        SignalScaleWidget::createWithLock(&settings, "LockYScale", "VisualXSeconds", "VisualYScale"));
    QPushButton* lock = bar->lockToggle();
    QVERIFY(lock);
    QVERIFY(lock->isCheckable());
    QVERIFY(lock->isFlat());
    QCOMPARE(lock->size(), QSize(24, 24));
    QCOMPARE(lock->iconSize(), QSize(16, 16));
    QVERIFY(lock->isChecked());
    // The bar has not been shown yet, so isVisible() would be false for its children in any case;
    // isHidden() tells the row's own state.
    QVERIFY(!bar->verticalRow()->isHidden());

    // First direction, from setting to widget: the row and the button follow the key, and
    // following it must not write the key back to true.
    settings.setLockYScale(false);
    QVERIFY(bar->verticalRow()->isHidden());
    QVERIFY(!lock->isChecked());
    QVERIFY(!settings.getLockYScale());

    // Second direction, from widget to setting: the click checks the button, that writes the key,
    // and the row returns.
    lock->click();
    QVERIFY(settings.getLockYScale());
    QVERIFY(lock->isChecked());
    QVERIFY(!bar->verticalRow()->isHidden());
    bar->resize(420, 34);
    WidgetGrab::grab(*bar, QStringLiteral("scalecontrols-locked"));
}

void TestScaleControls::toggleTips()
{
    ScaleSettings settings;
    std::unique_ptr<QPushButton> plain(SignalScaleWidget::lockButton(
        ":/resources/icons/arrow-up-down-lock.svg", ":/resources/icons/arrow-up-down-unlock.svg",
        &settings, "LockYScale", QSize(16, 16), QSize(24, 24)));
    // LockYScale starts as true, yet the button is unchecked: lockButton does not take its state
    // from the key, so its owner has to set it.
    QCOMPARE(plain->toolTip(), LockTip);
    plain->setChecked(true);
    QCOMPARE(plain->toolTip(), UnlockTip);

    std::unique_ptr<QPushButton> own(SignalScaleWidget::lockButton(
        ":/resources/icons/acc-visible.svg", ":/resources/icons/acc-invisible.svg", &settings,
        "ShowAccData", QSize(16, 16), QSize(24, 24), "Show", "Hide"));
    QCOMPARE(own->toolTip(), QStringLiteral("Show"));
    // The button mirrors the key only through its owner; clicking writes it.
    own->click();
    QCOMPARE(own->toolTip(), QStringLiteral("Hide"));
    QVERIFY(settings.getShowAccData());
    // ShowAccData was true from the start, so the first click left it as it was. Only this second
    // one, which turns it to false, proves that a click writes the key.
    own->click();
    QVERIFY(!settings.getShowAccData());
}

void TestScaleControls::accelerometerRowFollowsVisibility()
{
    ScaleSettings settings;
    std::unique_ptr<QWidget> acc(SignalScaleWidget::createAccScale(&settings, "AccYScale", true));
    // Only direct children are searched, as the property row may hold buttons of its own that
    // would add to the count.
    const QList<QPushButton*> buttons = acc->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly);
    QCOMPARE(buttons.size(), 1);
    QPushButton* toggle = buttons[0];
    auto* row = acc->findChild<PropertyListControl*>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(row);
    auto* layout = qobject_cast<QHBoxLayout*>(acc->layout());
    QCOMPARE(layout->itemAt(0)->widget(), toggle);
    QCOMPARE(layout->itemAt(1)->widget(), row);
    // With this stretch the row takes the spare width, while the toggle keeps to its own size.
    QCOMPARE(layout->stretch(1), 100);
    QVERIFY(!toggle->isFlat());
    QVERIFY(toggle->isChecked());
    QVERIFY(!row->isHidden());
    QCOMPARE(toggle->toolTip(), UnlockTip);

    // As with the lock, the key drives both the row and the toggle, and the click below goes the
    // other way and brings the row back.
    settings.setShowAccData(false);
    QVERIFY(row->isHidden());
    QVERIFY(!toggle->isChecked());
    QCOMPARE(toggle->toolTip(), LockTip);
    toggle->click();
    QVERIFY(settings.getShowAccData());
    QVERIFY(!row->isHidden());

    std::unique_ptr<QWidget> plain(SignalScaleWidget::createAccScale(&settings, "AccYScale", false));
    QVERIFY(plain->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly).isEmpty());
    // Without the toggle the row is the only item, so it moves from index 1 to index 0.
    QCOMPARE(plain->layout()->count(), 1);
}

void TestScaleControls::themeRecoloursToggleIcons()
{
    ScaleSettings settings;
    WidgetThemes::select(QStringLiteral("light"));
    std::unique_ptr<QPushButton> button(SignalScaleWidget::lockButton(
        ":/resources/icons/arrow-up-down-lock.svg", ":/resources/icons/arrow-up-down-unlock.svg",
        &settings, "LockYScale", QSize(16, 16), QSize(24, 24)));
    QCOMPARE(WidgetThemes::ink(button->icon()), QColor(0x30, 0x30, 0x30));
    // The same button is kept through both changes, so its icon has to be coloured anew on each
    // switch and not just when it is made. Going back to light shows that the first colour is not
    // lost, and leaves that theme selected at the end.
    WidgetThemes::select(QStringLiteral("dark"));
    QCOMPARE(WidgetThemes::ink(button->icon()), QColor(Qt::white));
    WidgetThemes::select(QStringLiteral("light"));
    QCOMPARE(WidgetThemes::ink(button->icon()), QColor(0x30, 0x30, 0x30));
}

TARVEX_TEST_MAIN(TestScaleControls)
#include "tst_scalecontrols.moc"
