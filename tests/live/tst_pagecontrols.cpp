/*
 * Runs Qt Test cases against real widgets: one group builds a segmented mode bar over a settings
 * object, the other fills a scrolling row with fixed-width blocks and drives its chevrons. The
 * tests share a settings object, a temporary folder used as the working directory, and the
 * process-wide theme. The settings file is deleted and the object rebuilt before every test, and
 * the light theme is restored after it, so tests don't depend on their order. Scroll ranges and
 * masks are polled, because they may settle only once events have run.
 */
#include "live/page/AbstractGridSettings.h"
#include "live/page/PageGridViewModeWidget.h"
#include "live/page/ScrollableHBox.h"
#include "support/TestMain.h"
#include "support/WidgetThemes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>

#include <memory>

namespace {

// A relative name: QFile::remove resolves it against the current directory, which initTestCase
// moves into the temporary folder.
const QString SettingsFile = QStringLiteral("PageControls.xml");

// The colours an icon is drawn in, ignoring the soft edges of its strokes.
QSet<QRgb> solidColours(const QIcon& icon)
{
    const QImage image = icon.pixmap(QSize(48, 48)).toImage();
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Antialiased edges over a transparent background have an alpha below 255. rgb()
            // returns an opaque value, so the set can be searched with QColor(...).rgb().
            if (pixel.alpha() == 255)
                colours.insert(pixel.rgb());
        }
    }
    return colours;
}

// The fixed size keeps a layout from squeezing the block, so too many of them really overflow a
// row. It has no parent yet; the receiver must take ownership.
QWidget* block(int width)
{
    auto* widget = new QWidget();
    widget->setFixedSize(width, 20);
    return widget;
}

} // namespace

// The controls of a live page's mode bar: the segmented view-mode bar that follows the
// page setting "ViewMode", and the sideways scrolling row that holds it.
class TestPageControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<AbstractGridSettings> settings;
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        // Has to come before the first init(), which would otherwise delete a file of that name in
        // whatever directory the test was started from.
        QVERIFY(QDir::setCurrent(folder.path()));
        WidgetThemes::select("light");
    }
    void init()
    {
        // Deleting comes first so the new object can't load a mode written by an earlier test. The
        // result is ignored because the file may not exist.
        QFile::remove(SettingsFile);
        settings = std::make_unique<AbstractGridSettings>(SettingsFile);
    }
    // Runs after a failed test too, so a failure under the dark theme doesn't affect the next one.
    void cleanup() { WidgetThemes::select("light"); }

    void segmentsInModeOrder_data()
    {
        QTest::addColumn<QList<int>>("modes");
        QTest::addColumn<QList<int>>("order");
        QTest::addColumn<QStringList>("tooltips");
        QTest::newRow("three") << QList<int>{0, 1, 2} << QList<int>{0, 1, 2}
                               << QStringList{"View single device", "View all devices",
                                              "View visual layout"};
        // Modes 2, 0 must come out as 0, 2: the order passed in has no effect.
        QTest::newRow("given backwards") << QList<int>{2, 0} << QList<int>{0, 2}
                                         << QStringList{"View single device",
                                                        "View visual layout"};
        QTest::newRow("one") << QList<int>{1} << QList<int>{1}
                             << QStringList{"View all devices"};
        // Mode 7 has no tooltip but still gets a button.
        QTest::newRow("unknown mode") << QList<int>{3, 7} << QList<int>{3, 7}
                                      << QStringList{"View coherency", ""};
    }
    void segmentsInModeOrder()
    {
        QFETCH(QList<int>, modes);
        QFETCH(QList<int>, order);
        QFETCH(QStringList, tooltips);
        PageGridViewModeWidget bar(settings.get(), modes);
        // QMap yields its keys in ascending order however they were inserted, so only the layout
        // loop below proves the order on screen.
        QCOMPARE(bar.modeButtons().keys(), order);
        auto* row = qobject_cast<QHBoxLayout*>(bar.layout());
        QVERIFY(row);
        QCOMPARE(row->count(), order.size());
        for (int i = 0; i < order.size(); ++i) {
            auto* button = qobject_cast<QPushButton*>(row->itemAt(i)->widget());
            QCOMPARE(button, bar.modeButtons().value(order[i]));
            QCOMPARE(button->size(), QSize(36, 36));
            QCOMPARE(button->toolTip(), tooltips[i]);
            QVERIFY(button->isCheckable());
            const QString sheet = button->styleSheet();
            // With a single button, i is both first and last; this branch wins, so a lone segment
            // is expected to have rounded left corners only.
            if (i == 0) {
                QVERIFY(sheet.contains("border-top-left-radius: 4px"));
                QVERIFY(!sheet.contains("right-radius"));
            } else if (i == order.size() - 1) {
                QVERIFY(sheet.contains("border-top-right-radius: 4px"));
                QVERIFY(!sheet.contains("left-radius"));
            } else {
                QCOMPARE(sheet, QString("QPushButton { border-radius: 0; }"));
            }
        }
    }

    void aClickWritesTheMode()
    {
        PageGridViewModeWidget bar(settings.get(), {0, 1, 2});
        QMap<int, QAbstractButton*> buttons = bar.modeButtons();
        // With no settings file to read, the mode starts at 1.
        QVERIFY(buttons[1]->isChecked());
        QSignalSpy saved(settings.get(), &NTSettings::saved);
        buttons[2]->click();
        QCOMPARE(settings->getViewMode(), AbstractGridSettings::VisualLayout);
        QCOMPARE(saved.count(), 1);
        QVERIFY(buttons[2]->isChecked() && !buttons[1]->isChecked());
        // The checked button stays checked and writes nothing.
        buttons[2]->click();
        QVERIFY(buttons[2]->isChecked());
        QCOMPARE(saved.count(), 1);

        // The setting changed elsewhere moves the check.
        settings->setViewMode(AbstractGridSettings::SingleDeviceSignal);
        QVERIFY(buttons[0]->isChecked() && !buttons[1]->isChecked() && !buttons[2]->isChecked());
        // This bar has no button for Coherency, so the last checked button has to let go as well,
        // leaving none checked.
        settings->setViewMode(AbstractGridSettings::Coherency);
        for (QAbstractButton* button : buttons)
            QVERIFY(!button->isChecked());
    }

    void withoutSettingsTheBarIsEmpty()
    {
        PageGridViewModeWidget bar(nullptr, {0, 1});
        QVERIFY(bar.modeButtons().isEmpty());
        QVERIFY(!bar.layout());
        // There is nothing to compare here; the test passes if a null button is tolerated without
        // a crash.
        PageGridViewModeWidget::LinkAccentedIcon(nullptr, ":/resources/icons/view-single.svg");
    }

    void accentedIconsFollowTheTheme()
    {
        // A drawing in the ink with an accented part.
        const QString path = folder.filePath("accented.svg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two solid bars, each 9 of 24 units wide, give about 18 opaque pixels across at 48
        // pixels. #3AD is shorthand for #33AADD, the colour that must be gone once the icon is
        // themed.
        file.write("<svg fill=\"#303030\" xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" "
                   "height=\"24\" viewBox=\"0 0 24 24\"><rect x=\"2\" y=\"2\" width=\"9\" "
                   "height=\"20\" fill=\"#303030\"/><rect x=\"13\" y=\"2\" width=\"9\" "
                   "height=\"20\" fill=\"#3AD\"/></svg>");
        // Closing flushes the buffered text, so the icon is loaded from a complete file.
        file.close();
        QPushButton button;
        PageGridViewModeWidget::LinkAccentedIcon(&button, path);
        const QSet<QRgb> light = solidColours(button.icon());
        QVERIFY(light.contains(QColor("#303030").rgb()));
        QVERIFY(light.contains(QColor("#115599").rgb()));
        QVERIFY(!light.contains(QColor("#33AADD").rgb()));

        // Only the theme changes here; the link made earlier must replace the button's icon by
        // itself. The icon is fetched again because QIcon is a value, not a live view.
        WidgetThemes::select("dark");
        const QSet<QRgb> dark = solidColours(button.icon());
        QVERIFY(dark.contains(QColor(Qt::white).rgb()));
        QVERIFY(dark.contains(QColor("#00CCFF").rgb()));
        QVERIFY(!dark.contains(QColor("#303030").rgb()));
    }

    void aRowThatFitsShowsNoChevrons()
    {
        ScrollableHBox row;
        // Two 50-pixel blocks need far less than 400 pixels.
        row.resize(400, 40);
        row.addWidget(block(50));
        row.addWidget(block(50));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QVERIFY(row.leftScrollButton()->isHidden());
        QVERIFY(row.rightScrollButton()->isHidden());
        QVERIFY(row.leftScrollButton()->autoRepeat() && row.rightScrollButton()->autoRepeat());
        QCOMPARE(row.rightScrollButton()->width(), 14);
    }

    void chevronsScrollInSteps()
    {
        ScrollableHBox row;
        row.resize(200, 40);
        for (int i = 0; i < 6; ++i)
            row.addWidget(block(60));
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QScrollBar* bar = row.area()->horizontalScrollBar();
        // Six 60-pixel blocks need at least 360 pixels in a row of 200, so a scroll range must
        // appear.
        QTRY_VERIFY(bar->maximum() > 0);
        QVERIFY(row.leftScrollButton()->isVisible() && row.rightScrollButton()->isVisible());
        QVERIFY(!row.leftScrollButton()->isEnabled());
        QVERIFY(row.rightScrollButton()->isEnabled());

        row.rightScrollButton()->click();
        QCOMPARE(bar->value(), 50);
        QVERIFY(row.leftScrollButton()->isEnabled());
        // Each click adds 50 until the scroll bar clamps the value at its maximum, which ends the
        // loop even when the last step is shorter.
        while (bar->value() < bar->maximum())
            row.rightScrollButton()->click();
        QVERIFY(!row.rightScrollButton()->isEnabled());
        row.leftScrollButton()->click();
        // The range is at least 360 - 200 = 160, so a full step back fits without being clamped at
        // 0.
        QCOMPARE(bar->value(), bar->maximum() - 50);
        QVERIFY(row.rightScrollButton()->isEnabled());
    }

    void noWidgetIsCutAtTheRightEdge()
    {
        // 60-pixel blocks in 200 pixels: the third would show its first half only.
        ScrollableHBox row;
        row.resize(200, 40);
        QList<QWidget*> blocks;
        for (int i = 0; i < 6; ++i) {
            blocks.append(block(60));
            row.addWidget(blocks.last());
        }
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QScrollBar* bar = row.area()->horizontalScrollBar();
        // True when no block straddles the right edge of the visible part. Blocks cut at the left
        // edge are not checked.
        const auto wholeOrHidden = [&] {
            QWidget* viewport = row.area()->viewport();
            // An empty mask means none is set, so the whole viewport shows.
            const QRect shown = viewport->mask().isEmpty() ? viewport->rect()
                                                           : viewport->mask().boundingRect();
            for (QWidget* widget : std::as_const(blocks)) {
                const QRect place(widget->mapTo(row.area()->viewport(), QPoint(0, 0)),
                                  widget->size());
                // QRect::right() is inclusive. If 0 to 119 is shown, a block at 60 to 119 is whole
                // and one at 120 to 179 is hidden, but one at 100 to 159 is cut.
                if (place.left() < shown.right() && place.right() > shown.right())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_VERIFY(wholeOrHidden());
        QVERIFY(row.rightScrollButton()->isVisible());
        // The chevrons still reach the last block, and nothing is cut on the way.
        while (bar->value() < bar->maximum()) {
            row.rightScrollButton()->click();
            // Lets pending layout and mask updates run before the check, which doesn't poll.
            QCoreApplication::processEvents();
            QVERIFY(wholeOrHidden());
        }
        // Room for all of them again: nothing is masked, no chevrons.
        row.resize(500, 40);
        QTRY_VERIFY(row.rightScrollButton()->isHidden());
        QTRY_VERIFY(row.area()->viewport()->mask().isEmpty());
        // The row's own width is room enough, though the chevrons took part of it before.
        const int needed = row.area()->widget()->minimumSizeHint().width();
        // One pixel too few must bring the chevrons back. At exactly the needed width they must
        // go, although they still occupy space at that moment; measuring the narrowed viewport
        // instead of the row would keep them forever.
        row.resize(needed - 1, 40);
        QTRY_VERIFY(row.rightScrollButton()->isVisible());
        row.resize(needed, 40);
        QTRY_VERIFY(row.rightScrollButton()->isHidden());
        QVERIFY(row.leftScrollButton()->isHidden());
        QTRY_COMPARE(bar->maximum(), 0);
        QTRY_VERIFY(row.area()->viewport()->mask().isEmpty());
    }

    void onlyRealStretchesAreAdded()
    {
        ScrollableHBox row;
        row.addWidget(block(10));
        row.addStretch(0);
        row.addStretch(-1);
        // Stretches of 0 and -1 add no layout item, so only the block counts.
        QCOMPARE(row.rowLayout()->count(), 1);
        row.addStretch(100);
        QCOMPARE(row.rowLayout()->count(), 2);
        // Index 0 is the block and index 1 the new stretch, which keeps its factor of 100.
        QCOMPARE(row.rowLayout()->stretch(1), 100);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included below
// for the Q_OBJECT class to link.
TARVEX_TEST_MAIN(TestPageControls)
#include "tst_pagecontrols.moc"
