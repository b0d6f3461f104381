/*
 * Shows a ButtonPanel at several widths and checks which way its layout runs, then reads its
 * colours under two themes. A row needs both permission and more than 320 pixels of width. The
 * theme is shared by the whole program, so light is chosen before the first test and restored by
 * the test that changes it.
 */
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include "frame/studio/ButtonPanel.h"

#include <QBoxLayout>
#include <QPushButton>

class TestButtonPanel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { WidgetThemes::select("light"); }

    void buttonsStandInARowOnlyWhenWide_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<int>("direction");
        QTest::newRow("320") << 320 << true << int(QBoxLayout::TopToBottom);
        // One pixel above the limit is enough: 320 still gives a column.
        QTest::newRow("321") << 321 << true << int(QBoxLayout::LeftToRight);
        QTest::newRow("wide but not allowed") << 600 << false << int(QBoxLayout::TopToBottom);
    }

    void buttonsStandInARowOnlyWhenWide()
    {
        QFETCH(int, width);
        QFETCH(bool, allowed);
        QFETCH(int, direction);
        // Made without a parent; the panel's layout takes the buttons over, so they are deleted
        // together with the panel.
        auto* first = new QPushButton("first");
        auto* second = new QPushButton("second");
        ButtonPanel panel({first, second});
        QCOMPARE(panel.boxLayout()->direction(), QBoxLayout::TopToBottom);
        QCOMPARE(panel.boxLayout()->indexOf(first), 0);
        QCOMPARE(panel.boxLayout()->indexOf(second), 1);
        QCOMPARE(panel.boxLayout()->stretch(0), 0);
        panel.setHorizontalAllowed(allowed);
        panel.resize(width, 200);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The window system may apply the size after the window is shown, so the direction is read
        // only once the width has arrived.
        QTRY_COMPARE(panel.width(), width);
        QCOMPARE(int(panel.boxLayout()->direction()), direction);
        // Back to a column when it narrows again.
        panel.resize(200, 200);
        QTRY_COMPARE(panel.boxLayout()->direction(), QBoxLayout::TopToBottom);
    }

    void anEmptyPanelFollowsTheTheme()
    {
        ButtonPanel panel;
        QCOMPARE(panel.boxLayout()->count(), 0);
        QCOMPARE(panel.boxLayout()->contentsMargins(), QMargins(8, 8, 8, 8));
        QCOMPARE(panel.boxLayout()->spacing(), 4);
        QVERIFY(panel.isRounded());
        QCOMPARE(panel.background(), QColor(0xF6, 0xF6, 0xF6));
        WidgetThemes::select("dark");
        // The same panel, not a new one, must change its colour when the theme does.
        QCOMPARE(panel.background(), QColor(0x44, 0x44, 0x44));
        WidgetThemes::select("light");
        // An invalid colour stands for no border.
        QCOMPARE(panel.borderColor(), QColor());
    }
};

TARVEX_TEST_MAIN(TestButtonPanel)
#include "tst_buttonpanel.moc"
