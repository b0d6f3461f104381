/*
 * Checks RecorderWidget and AnnotationsWidget from outside, through their buttons, labels, signals
 * and the annotations file. The recorder tests switch it by code and by clicks; those about time
 * replace its clock with the member clock, which they move forward instead of waiting. The
 * annotation tests put the file in its wanted state first and then build the widget, whose buttons
 * come from that file. Before each test function and each data row, init() removes the file and
 * selects the light theme, while the current folder, the clock and the language carry over.
 */
#include "core/language/LanguageContext.h"
#include "frame/studio/ButtonPanel.h"
#include "live/recording/AnnotationsWidget.h"
#include "live/recording/RecorderWidget.h"
#include "support/TestMain.h"
#include "support/WidgetThemes.h"
#include "widgets/layout/NScrollViewer.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

// QIcon has no comparison of its own, so icons are drawn at one fixed size and compared as images,
// pixel by pixel.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24)).toImage();
}

// The expected picture uses the same two colours whatever theme is selected, so a comparison made
// after a theme change also requires unchanged colours.
QImage themed(const QString& path)
{
    return picture(StyleHelper::ColoredIcon(path, "#FFF", "#303030"));
}

QStringList texts(const QList<QPushButton*>& buttons)
{
    QStringList list;
    for (QPushButton* button : buttons)
        list << button->text();
    return list;
}

// Gives an empty array both for a file that cannot be opened and for an empty one.
QByteArray fileContent()
{
    QFile file(AnnotationsWidget::FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Call it before building the widget that is to read the content. A failed QVERIFY here returns
// from this helper only: the test is marked failed but its next lines still run. The file is
// flushed and closed when the local QFile goes out of scope.
void writeFile(const QByteArray& content)
{
    QFile file(AnnotationsWidget::FileName);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

} // namespace

// The record toggle with its elapsed time, and the quick annotation buttons kept in
// "Annotations.txt".
class TestRecordControls : public QObject
{
    Q_OBJECT

    qint64 clock = 1'000'000;
    // The file lives in the current folder, as in the data folder of the application.
    QTemporaryDir folder;

private slots:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(folder.path()));
        LanguageContext::setLanguage("en-US");
    }
    void init()
    {
        // The result is ignored because there is often no file to remove.
        QFile::remove(AnnotationsWidget::FileName);
        WidgetThemes::select("light");
    }

    void switchingFromCodeWithoutSignals()
    {
        RecorderWidget recorder;
        QSignalSpy started(&recorder, &RecorderWidget::onStartRecord);
        QSignalSpy stopped(&recorder, &RecorderWidget::onStopRecord);
        QPushButton* button = recorder.recordButton();
        QCOMPARE(button->text(), QString("00:00"));
        QCOMPARE(button->toolTip(), QString("Start record"));
        QCOMPARE(picture(button->icon()), themed(RecorderWidget::RecordIcon));

        recorder.start(true, false);
        QVERIFY(recorder.isRecording());
        QVERIFY(recorder.refreshTimer()->isActive());
        QCOMPARE(recorder.refreshTimer()->interval(), 200);
        QCOMPARE(button->toolTip(), QString("Stop record"));
        QCOMPARE(picture(button->icon()), themed(RecorderWidget::StopIcon));
        // A theme change keeps the icon of the state.
        WidgetThemes::select("dark");
        QCOMPARE(picture(button->icon()), themed(RecorderWidget::StopIcon));

        recorder.start(false, false);
        QVERIFY(!recorder.isRecording());
        QVERIFY(!recorder.refreshTimer()->isActive());
        QCOMPARE(button->toolTip(), QString("Start record"));
        QCOMPARE(picture(button->icon()), themed(RecorderWidget::RecordIcon));
        // Counts cannot be negative, so a sum of 0 means that neither signal came.
        QCOMPARE(started.count() + stopped.count(), 0);
    }

    // Only a real change of state counts: stopping an idle recorder and starting a running one
    // stay silent. The first click then stops (stopped is 1) and the second starts again (started
    // goes from 1 to 2).
    void eachChangeIsAnnouncedOnce()
    {
        RecorderWidget recorder;
        QSignalSpy started(&recorder, &RecorderWidget::onStartRecord);
        QSignalSpy stopped(&recorder, &RecorderWidget::onStopRecord);
        recorder.stop();
        QCOMPARE(stopped.count(), 0);
        recorder.start(true, true);
        recorder.start(true, true);
        QCOMPARE(started.count(), 1);
        recorder.recordButton()->click();
        QVERIFY(!recorder.isRecording());
        QCOMPARE(stopped.count(), 1);
        recorder.recordButton()->click();
        QVERIFY(recorder.isRecording());
        QCOMPARE(started.count(), 2);
    }

    // The hours appear only from 3600 seconds on: 3599 is 59 * 60 + 59, and 3725 is 3600 + 2 * 60
    // + 5. The last row shows that hours neither wrap at a day nor stop at two digits.
    void elapsedTime_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("seconds") << 7 << "00:07";
        QTest::newRow("last minute of the hour") << 3599 << "59:59";
        QTest::newRow("one hour") << 3600 << "01:00:00";
        QTest::newRow("hours, minutes, seconds") << 3725 << "01:02:05";
        QTest::newRow("a hundred hours") << 360000 << "100:00:00";
    }
    void elapsedTime()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        RecorderWidget recorder;
        // Set before start(), so that the start and the later readings come from the same clock.
        // The clock is not reset between rows; only differences matter.
        recorder.setClock([this] { return clock; });
        recorder.start();
        clock += qint64(seconds) * 1000;
        // The text changes when the refresh timer fires, so it is waited for with events running;
        // elapsedSeconds() follows the clock at once.
        QTRY_COMPARE(recorder.recordButton()->text(), text);
        QCOMPARE(recorder.elapsedSeconds(), double(seconds));

        // Stopped, it shows 00:00 and goes on counting from the last start.
        recorder.stop();
        QCOMPARE(recorder.recordButton()->text(), QString("00:00"));
        clock += 1000;
        QCOMPARE(recorder.elapsedSeconds(), double(seconds) + 1);
    }

    void noticesAndTimeMoveNoControl_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("column") << 300;
        QTest::newRow("narrow row") << 340;
        QTest::newRow("wide row") << 700;
    }
    // The record controls as the live page lays them out: the notice of lost frames on a
    // line of its own above the panel of the title and the record button. Neither the notice
    // coming and going nor the time passing an hour moves the title or the button, and the
    // notice shows its whole text.
    void noticesAndTimeMoveNoControl()
    {
        QFETCH(int, panelWidth);
        QWidget page;
        auto* column = new QVBoxLayout(&page);
        // The stretch takes the spare height above the controls, so a notice that appears can use
        // that space instead of pushing the panel down.
        column->addStretch(100);
        auto* title = new QLineEdit();
        auto* recorder = new RecorderWidget();
        recorder->setClock([this] { return clock; });
        column->addWidget(recorder->droppedFramesLabel());
        column->addWidget(new ButtonPanel({title, recorder}));
        page.resize(panelWidth, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        // The title and the button have different parents, so both are measured in the page's
        // coordinates. The size is part of the result: growing counts as moving.
        const auto place = [&page](QWidget* widget) {
            return QRect(widget->mapTo(&page, QPoint(0, 0)), widget->size());
        };
        // Handling a layout request in an inner widget can post another to its parent, so a few
        // rounds are run before anything is measured.
        const auto settled = [] {
            for (int i = 0; i < 3; ++i) {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCoreApplication::processEvents();
            }
        };
        settled();
        const QRect button = place(recorder->recordButton());
        const QRect field = place(title);
        const QString whole = QStringLiteral("Video: 81 of 325 frames dropped (24.9 %)");
        // A failure returns from this lambda only, so the later states are still checked, each
        // reported under its own name.
        const auto check = [&](const char* state) {
            settled();
            QVERIFY2(place(recorder->recordButton()) == button, state);
            QVERIFY2(place(title) == field, state);
        };
        recorder->start(true, false);
        check("recording");
        // 81 / 325 is 0.2492, shown as 24.9 %.
        recorder->setDroppedFrames(81, 325);
        QLabel* notice = recorder->droppedFramesLabel();
        QVERIFY(notice->isVisible());
        check("notice shown");
        QCOMPARE(notice->text(), whole);
        // Either the text wraps or it fits on one line; the height check after it rules out
        // wrapped lines cut off at the bottom.
        QVERIFY(notice->wordWrap() || notice->fontMetrics().horizontalAdvance(whole)
                                          <= notice->contentsRect().width());
        QVERIFY(notice->heightForWidth(notice->width()) <= notice->height());
        // The button's text grows from five characters to eight here, which must not widen it.
        clock += 3725 * 1000;
        QTRY_COMPARE(recorder->recordButton()->text(), QString("01:02:05"));
        check("past an hour");
        recorder->start(false, false);
        check("stopped, the notice kept");
        QVERIFY(notice->isVisible());
        // Stopping keeps the notice for the user to read; the next start clears it.
        recorder->start(true, false);
        QVERIFY(notice->isHidden());
        check("notice gone");
    }

    // Without a device the user cannot click, but code can still start a record.
    void onlyTheButtonFollowsTheDevices()
    {
        RecorderWidget recorder;
        recorder.setDeviceActivated(false);
        QVERIFY(recorder.isEnabled());
        QVERIFY(!recorder.recordButton()->isEnabled());
        recorder.start(true, false);
        QVERIFY(recorder.isRecording());
        recorder.setDeviceActivated(true);
        QVERIFY(recorder.recordButton()->isEnabled());
    }

    void linesAreTrimmedAndKept()
    {
        // Each line is trimmed for its button, blank lines give none and a repeated text keeps
        // both of its buttons. The editor shows the content trimmed only at its two ends, so the
        // inner blank line and the spaces around the first b stay.
        writeFile("  a\n\n b \r\nb\n\n");
        AnnotationsWidget widget;
        QCOMPARE(texts(widget.buttons()), (QStringList{"a", "b", "b"}));
        QCOMPARE(widget.textEditor()->toPlainText(), QString("a\n\n b \nb"));
        QCOMPARE(widget.buttons().first()->toolTip(), QString("Add annotation 'a'"));
    }

    void aClickGivesTheTextAsWritten()
    {
        writeFile("Стимул 1\nStimulus");
        AnnotationsWidget widget;
        QSignalSpy called(&widget, &AnnotationsWidget::callAnnotation);
        widget.buttons()[0]->click();
        widget.buttons()[1]->click();
        QCOMPARE(called.count(), 2);
        QCOMPARE(called[0].first().toString(), QString("Стимул 1"));
        QCOMPARE(called[1].first().toString(), QString("Stimulus"));
    }

    void editingSwapsTheListForTheEditor()
    {
        AnnotationsWidget widget;
        // A child of a window not yet shown is never visible, so the checks below need this.
        widget.show();
        QVERIFY(widget.buttonList()->isVisible() && widget.editModeButton()->isVisible());
        QVERIFY(!widget.textEditor()->isVisible() && !widget.saveModeButton()->isVisible());
        widget.editModeButton()->click();
        QVERIFY(widget.textEditor()->isVisible() && widget.saveModeButton()->isVisible());
        QVERIFY(!widget.buttonList()->isVisible() && !widget.editModeButton()->isVisible());

        widget.textEditor()->setPlainText("One\nTwo\n");
        widget.saveModeButton()->click();
        // The file keeps the text as typed, with its last line break, while the editor is refilled
        // without it.
        QCOMPARE(fileContent(), QByteArray("One\nTwo\n"));
        QCOMPARE(texts(widget.buttons()), (QStringList{"One", "Two"}));
        QCOMPARE(widget.textEditor()->toPlainText(), QString("One\nTwo"));

        // Outside a record only the list is disabled; the file can still be edited.
        widget.setButtonsEnabled(false);
        QVERIFY(!widget.buttonList()->isEnabled());
        QVERIFY(widget.editModeButton()->isEnabled());
        QVERIFY(!widget.buttons().first()->isEnabled());
    }

    // Last: a language once loaded stays for the rest of the process.
    void defaultsInTheLanguageOfTheInterface_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("defaults");
        QTest::newRow("English") << "en-US" << QStringList{"Beginning", "Ending"};
        QTest::newRow("Russian") << "ru-RU" << QStringList{"Начало", "Конец"};
    }
    void defaultsInTheLanguageOfTheInterface()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, defaults);
        // Fails here if the language did not load, rather than later with texts in the wrong one.
        QCOMPARE(LanguageContext::setLanguage(language), language);
        AnnotationsWidget widget;
        QCOMPARE(texts(widget.buttons()), defaults);
        // The split also proves there is no line break at the end, which would give a third, empty
        // entry.
        QCOMPARE(QString::fromUtf8(fileContent()).split("\r\n"), defaults);

        // Saving an editor of blanks writes them again.
        widget.setEditMode(true);
        // Spaces, a tab and a line break trim to nothing, so this counts as an empty list.
        widget.textEditor()->setPlainText("  \n \t ");
        widget.saveModeButton()->click();
        QVERIFY(!widget.isEditMode());
        QCOMPARE(texts(widget.buttons()), defaults);
        QCOMPARE(QString::fromUtf8(fileContent()).split("\r\n"), defaults);
    }
};

TARVEX_TEST_MAIN(TestRecordControls)
#include "tst_recordcontrols.moc"
