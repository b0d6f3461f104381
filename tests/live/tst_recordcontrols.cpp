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
#include <QTemporaryDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

namespace {

QImage picture(const QIcon& icon)
{
    return icon.pixmap(QSize(24, 24)).toImage();
}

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

QByteArray fileContent()
{
    QFile file(AnnotationsWidget::FileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        QCOMPARE(started.count() + stopped.count(), 0);
    }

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
        recorder.setClock([this] { return clock; });
        recorder.start();
        clock += qint64(seconds) * 1000;
        QTRY_COMPARE(recorder.recordButton()->text(), text);
        QCOMPARE(recorder.elapsedSeconds(), double(seconds));

        // Stopped, it shows 00:00 and goes on counting from the last start.
        recorder.stop();
        QCOMPARE(recorder.recordButton()->text(), QString("00:00"));
        clock += 1000;
        QCOMPARE(recorder.elapsedSeconds(), double(seconds) + 1);
    }

    void lostFramesLeaveTheTitleItsRoom_data()
    {
        QTest::addColumn<int>("panelWidth");
        QTest::newRow("narrow row") << 340;
        QTest::newRow("wide row") << 700;
    }
    void lostFramesLeaveTheTitleItsRoom()
    {
        QFETCH(int, panelWidth);
        auto* title = new QLineEdit();
        auto* recorder = new RecorderWidget();
        ButtonPanel panel({title, recorder});
        panel.resize(panelWidth, 80);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        recorder->start(true, false);
        const int before = title->width();
        recorder->setDroppedFrames(81, 325);
        QTRY_VERIFY(recorder->droppedFramesLabel()->isVisible());
        QCoreApplication::sendPostedEvents();
        const QString whole = QStringLiteral("Video: 81 of 325 frames dropped (24.9 %)");
        QCOMPARE(recorder->droppedFramesLabel()->toolTip(), whole);
        // The title keeps at least half the room it had; the notice is cut to what is left.
        QTRY_VERIFY2(title->width() >= before / 2,
                     qPrintable(QString("%1 of %2 px").arg(title->width()).arg(before)));
        const QString shown = recorder->droppedFramesLabel()->text();
        QVERIFY2(shown == whole || whole.startsWith(shown.chopped(1)), qPrintable(shown));
        QVERIFY(recorder->droppedFramesLabel()->fontMetrics().horizontalAdvance(shown)
                <= recorder->droppedFramesLabel()->width());
    }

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
        widget.show();
        QVERIFY(widget.buttonList()->isVisible() && widget.editModeButton()->isVisible());
        QVERIFY(!widget.textEditor()->isVisible() && !widget.saveModeButton()->isVisible());
        widget.editModeButton()->click();
        QVERIFY(widget.textEditor()->isVisible() && widget.saveModeButton()->isVisible());
        QVERIFY(!widget.buttonList()->isVisible() && !widget.editModeButton()->isVisible());

        widget.textEditor()->setPlainText("One\nTwo\n");
        widget.saveModeButton()->click();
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
        QCOMPARE(LanguageContext::setLanguage(language), language);
        AnnotationsWidget widget;
        QCOMPARE(texts(widget.buttons()), defaults);
        QCOMPARE(QString::fromUtf8(fileContent()).split("\r\n"), defaults);

        // Saving an editor of blanks writes them again.
        widget.setEditMode(true);
        widget.textEditor()->setPlainText("  \n \t ");
        widget.saveModeButton()->click();
        QVERIFY(!widget.isEditMode());
        QCOMPARE(texts(widget.buttons()), defaults);
        QCOMPARE(QString::fromUtf8(fileContent()).split("\r\n"), defaults);
    }
};

TARVEX_TEST_MAIN(TestRecordControls)
#include "tst_recordcontrols.moc"
