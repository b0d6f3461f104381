/*
 * Exercises the small editor widgets: an image that changes with a named state, line and text
 * editors that report focus and size changes, and a time editor that derives its format from its
 * maximum. Image cases write their files into a temporary folder that lives as long as the case.
 * Events are sent directly where timing matters, and the time cases run over rows of limits, start
 * times and steps.
 */
#include "support/TestMain.h"

#include "widgets/editors/LineEditAdapter.h"
#include "widgets/editors/MultiStateImageWidget.h"
#include "widgets/editors/TextEditAdapter.h"
#include "widgets/editors/TimeEdit.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// Writes a filled image and returns its path. The suffix of the name selects the file format, and
// the file disappears with the folder, so the folder must outlive each use of the path.
QString writeImage(const QTemporaryDir& dir, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::red);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

} // namespace

class TestSmallEditors : public QObject
{
    Q_OBJECT
private slots:
    void stateImageShowsOneDisplayPerState()
    {
        QTemporaryDir dir;
        MultiStateImageWidget widget;
        // The default size is 16 x 16, and there is no display until a first state is set.
        QCOMPARE(widget.size(), QSize(16, 16));
        QCOMPARE(widget.displayWidget(), nullptr);
        // The upper-case suffix checks that vector files are recognised whatever the case. They
        // are shown by a flat button with an icon, other images by a label.
        QVERIFY(QFile::copy(":/icons/check.svg", dir.filePath("on.SVG")));
        widget.addState("on", dir.filePath("on.SVG"));
        widget.addState("off", writeImage(dir, "off.png", QSize(20, 20)));
        QSignalSpy changed(&widget, &MultiStateImageWidget::stateChanged);

        // A state that was never added is ignored: no signal and no display.
        widget.setState("unknown");
        QCOMPARE(changed.count(), 0);
        widget.setState("on");
        // Setting the current state again must not emit, so the count stays at 1 after two calls.
        widget.setState("on");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QString("on"));
        // The QPointer turns null when the button is destroyed, which the next switch relies on.
        QPointer<QPushButton> button = qobject_cast<QPushButton*>(widget.displayWidget());
        QVERIFY(button);
        QVERIFY(button->isFlat());
        QVERIFY(!button->icon().isNull());
        QCOMPARE(button->parentWidget(), &widget);

        widget.setState("off");
        // No event loop runs in between, so the old display must be deleted within setState(); a
        // deferred deletion would fail here.
        QVERIFY(!button);
        QVERIFY(qobject_cast<QLabel*>(widget.displayWidget()));
        QCOMPARE(widget.findChildren<QWidget*>().size(), 1);
        QCOMPARE(widget.state(), QString("off"));

        // A replaced image of the current state shows only at the next switch.
        widget.addState("off", ":/icons/check.svg");
        // The new file is an SVG and would appear as a button, so a label proves that the old
        // display is still there.
        QVERIFY(qobject_cast<QLabel*>(widget.displayWidget()));
    }

    void stateImageScalesIntoTheWidget_data()
    {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("large square") << QSize(1000, 1000) << QSize(16, 16);
        // The aspect ratio is kept and the tighter side decides: 200 wide shrinks to 16, so 100
        // high becomes 100 * 16 / 200 = 8.
        QTest::newRow("wide") << QSize(200, 100) << QSize(16, 8);
    }

    void stateImageScalesIntoTheWidget()
    {
        QFETCH(QSize, image);
        QFETCH(QSize, shown);
        QTemporaryDir dir;
        MultiStateImageWidget widget(16, 16);
        widget.addState("a", writeImage(dir, "a.png", image));
        widget.setState("a");
        QCOMPARE(qobject_cast<QLabel*>(widget.displayWidget())->pixmap().size(), shown);
    }

    // A missing file does not block the switch: the signal is sent and a label with a null pixmap
    // is shown.
    void stateImageThatDoesNotLoadStillSwitches()
    {
        MultiStateImageWidget widget;
        widget.addState("gone", "/nowhere/missing.png");
        QSignalSpy changed(&widget, &MultiStateImageWidget::stateChanged);
        widget.setState("gone");
        QCOMPARE(changed.count(), 1);
        QVERIFY(qobject_cast<QLabel*>(widget.displayWidget())->pixmap().isNull());
    }

    void adaptersReportFocusAfterTheirOwnHandling()
    {
        LineEditAdapter line;
        // Some text is needed, since an empty line edit has nothing to select.
        line.setText("abc");
        TextEditAdapter text("first");
        QCOMPARE(text.toPlainText(), QString("first"));

        // A tab into a line edit selects its text: seen by the receiver, the
        // base handler has run.
        bool selectedFirst = false;
        connect(&line, &LineEditAdapter::focusGained, &line,
                [&]() { selectedFirst = line.hasSelectedText(); });
        QSignalSpy lineGained(&line, &LineEditAdapter::focusGained);
        QSignalSpy lineLost(&line, &LineEditAdapter::focusLost);
        QSignalSpy textGained(&text, &TextEditAdapter::focusGained);
        QSignalSpy textLost(&text, &TextEditAdapter::focusLost);
        QSignalSpy resized(&text, &TextEditAdapter::resized);

        // The tab reason matters: QLineEdit selects its whole text on focus gained by keyboard,
        // not on focus gained by a mouse click.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&line, &in);
        QCOMPARE(lineGained.count(), 1);
        QVERIFY(selectedFirst);
        QApplication::sendEvent(&line, &out);
        QCOMPARE(lineLost.count(), 1);
        QApplication::sendEvent(&text, &in);
        QApplication::sendEvent(&text, &out);
        QCOMPARE(textGained.count(), 1);
        QCOMPARE(textLost.count(), 1);

        text.show();
        // The resize events of the first show must be over before the count is taken, or they
        // would mix with the one tested below.
        QVERIFY(QTest::qWaitForWindowExposed(&text));
        const int before = resized.count();
        text.resize(text.width() + 30, text.height() + 10);
        QCOMPARE(resized.count(), before + 1);
    }

    // Zero or less gives seconds only, up to and including one hour gives minutes, and anything
    // longer adds hours. 3600000 ms is exactly one hour and stays at "mm:ss", one millisecond more
    // gives "hh:mm:ss".
    void timeEditFormatFollowsTheMaximum_data()
    {
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<bool>("withMs");
        QTest::addColumn<QString>("format");
        QTest::newRow("none") << 0 << false << "ss";
        QTest::newRow("none with ms") << -5 << true << "ss.zzz";
        QTest::newRow("half a minute") << 30000 << false << "mm:ss";
        QTest::newRow("one hour with ms") << 3600000 << true << "mm:ss.zzz";
        QTest::newRow("over an hour") << 3600001 << false << "hh:mm:ss";
    }

    void timeEditFormatFollowsTheMaximum()
    {
        QFETCH(int, maxMs);
        QFETCH(bool, withMs);
        QFETCH(QString, format);
        TimeEdit edit;
        // Wrapping is on by default, yet the step cases below expect a stop at the limits.
        QVERIFY(edit.wrapping());
        edit.setMaxMsAndAutoFormat(maxMs, withMs);
        QCOMPARE(edit.displayFormat(), format);
        // Rows without a positive maximum check only the format.
        if (maxMs > 0)
            QCOMPARE(edit.maximumTime(), QTime(0, 0).addMSecs(maxMs));
    }

    void timeEditStepsClampInsteadOfWrapping_data()
    {
        QTest::addColumn<int>("maxMs");
        QTest::addColumn<QTime>("start");
        QTest::addColumn<int>("section");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QTime>("expected");
        // The sections travel as plain ints in the table and are cast back where they are used.
        const int sec = QDateTimeEdit::SecondSection;
        const int min = QDateTimeEdit::MinuteSection;
        const int ms = QDateTimeEdit::MSecSection;
        // The limit of 90000 ms is 1:30. From 1:20 one step gives 1:21, while eleven would give
        // 1:31 and stop at 1:30. A minute down from 0:05 would be negative and stops at zero. In
        // the milliseconds section a step counts 100, so two down from 5.000 give 4.800.
        QTest::newRow("one second up") << 90000 << QTime(0, 1, 20) << sec << 1 << QTime(0, 1, 21);
        QTest::newRow("eleven seconds up stop at the maximum")
            << 90000 << QTime(0, 1, 20) << sec << 11 << QTime(0, 1, 30);
        QTest::newRow("a minute down stops at zero")
            << 90000 << QTime(0, 0, 5) << min << -1 << QTime(0, 0);
        QTest::newRow("milliseconds by a hundred")
            << 90000 << QTime(0, 0, 5) << ms << 1 << QTime(0, 0, 5, 100);
        QTest::newRow("milliseconds down") << 90000 << QTime(0, 0, 5) << ms << -2
                                           << QTime(0, 0, 4, 800);
    }

    void timeEditStepsClampInsteadOfWrapping()
    {
        QFETCH(int, maxMs);
        QFETCH(QTime, start);
        QFETCH(int, section);
        QFETCH(int, steps);
        QFETCH(QTime, expected);
        TimeEdit edit;
        // Milliseconds are switched on for every row, because a section can only become current if
        // the display format contains it.
        edit.setMaxMsAndAutoFormat(maxMs, true);
        edit.setTime(start);
        edit.setCurrentSection(QDateTimeEdit::Section(section));
        edit.stepBy(steps);
        QCOMPARE(edit.time(), expected);
    }

    void timeEditTakesItsMaximumAsATime()
    {
        TimeEdit edit;
        // 1:30 here means one hour and thirty minutes, which is over an hour and brings in the
        // hours section.
        edit.setMaxTimeAndAutoFormat(QTime(1, 30), false);
        QCOMPARE(edit.displayFormat(), QString("hh:mm:ss"));
        QCOMPARE(edit.maximumTime(), QTime(1, 30));
        // An invalid time counts as no maximum and gives the same format as zero.
        edit.setMaxTimeAndAutoFormat(QTime(), false);
        QCOMPARE(edit.displayFormat(), QString("ss"));
    }
};

TARVEX_TEST_MAIN(TestSmallEditors)
#include "tst_smalleditors.moc"
