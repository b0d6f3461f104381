/*
 * Runs the record viewer against small tracking records written into a temporary folder, and
 * checks its tables, its proposed report names, the workbooks it exports and the overlay it puts
 * on the video. The records are built once before the first test and shared by the rest, so a test
 * that alters one has to put it back. Two hooks replace the user's part: one supplies the save
 * path, the other notes in a list which file would have been opened. The expected zone times all
 * follow from the handful of points written here, and the expected report titles are the
 * untranslated Russian ones whatever language is installed.
 */
#include "core/settings/NTSettings.h"
#include "tracking/files/TrackPointRecord.h"
#include "tracking/files/TrackRecordFile.h"
#include "tracking/playback/OverlayedVideoWidget.h"
#include "tracking/playback/ShadowMapOverlayWidget.h"
#include "tracking/playback/TarvexOverlayWidget.h"
#include "tracking/viewer/QuendorRecordViewer.h"
#include "widgets/properties/PropertyListControl.h"
#include "support/MessageBoxCatcher.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/TrackingRecord.h"
#include "support/VideoClips.h"
#include "support/XlsxReadBack.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>

// The application's overlay choice, as the viewer finds it in the settings it is given.
class OverlaySettings : public NTSettings
{
    Q_OBJECT
    NT_SETTING(OverlayedVideoWidget::OverlayOptions, OverlayOptions,
               OverlayedVideoWidget::NoOverlay)

public:
    OverlaySettings() : NTSettings(QString(), false) {}
};

namespace {

// Works for either direction, so one helper can check both the column titles and the row titles of
// a table.
QStringList headerTexts(const QTableWidget* table, Qt::Orientation orientation)
{
    QStringList texts;
    const int count = orientation == Qt::Horizontal ? table->columnCount() : table->rowCount();
    for (int i = 0; i < count; ++i) {
        const QTableWidgetItem* item = orientation == Qt::Horizontal
                                           ? table->horizontalHeaderItem(i)
                                           : table->verticalHeaderItem(i);
        // A section without a header item gives an empty string rather than being skipped, so
        // positions in the list keep matching the sections.
        texts << (item ? item->text() : QString());
    }
    return texts;
}

// An unset cell reads as an empty string, which keeps the list as long as the table is wide and
// makes a missing cell show up in the comparison.
QStringList rowTexts(const QTableWidget* table, int row)
{
    QStringList texts;
    for (int column = 0; column < table->columnCount(); ++column)
        texts << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return texts;
}

// Points at 1000 (the frame size), 1100 in zone 0, 1200 and 1400 in zone 1, then the
// given zones 100 ms apart.
void writePoints(const QString& path, const QList<int>& moreZones = {})
{
    TrackRecordFile file(path, false);
    const QList<std::pair<qint64, int>> records = {{1000, -1}, {1100, 0}, {1200, 1}, {1400, 1}};
    // Keys run from 1 without a gap through both loops, since the counter is raised before each
    // write.
    uint key = 0;
    for (const auto& [time, zone] : records) {
        TrackPointRecord record;
        record.timeMs = time;
        record.found = true;
        record.zone = zone;
        QVERIFY(file.write(++key, record, false));
    }
    // Picks up at the last fixed point, so the first extra zone lands at 1500, the next at 1600,
    // and so on.
    qint64 time = 1400;
    for (int zone : moreZones) {
        TrackPointRecord record;
        // Here found is left at its default, unlike in the loop above. The intervals these records
        // open are the ones expected to count as time without the animal.
        record.timeMs = time += 100;
        record.zone = zone;
        QVERIFY(file.write(++key, record, false));
    }
}

// Column titles of the single table: the total, the four zones in the order 0 to 3, and the share
// of time not found. They are also the titles expected in the reports under every language, and
// the multi table puts one more column before them.
const QStringList ZoneHeaders{"Общая", "Верхняя левая", "Верхняя правая", "Нижняя левая",
                              "Нижняя правая", "Не найдено, %"};

}

// Qt Test runs the private slots in the order of their declaration, with initTestCase before them
// and cleanup after each test and each data row. The folder, its records and the settings live
// through the whole run, while the list of opened files starts empty for each test.
class TestRecordViewer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void oneRecordPlaysAndTabulatesItsZones();
    void recordWithoutPointsShowsNoTimes();
    void severalRecordsGiveOneRowEach();
    void selectionsWithTheSameEndsGetReportsOfTheirOwn();
    void nothingSelectedHidesEverything();
    void reportsAreWorkbooksOpenpyxlReads();
    void cancelledOrFailedSaveOpensNothing();
    void overlayFollowsTheSetting();
    void nextSelectionReleasesTheFrameFile();
    void tablesSpeakTheLanguageWhileReportsKeepTheirTitles_data();
    void tablesSpeakTheLanguageWhileReportsKeepTheirTitles();

private:
    // Gives the path a selection is made of: the quendor.exp inside the folder of that name.
    // Reports and table rows are expected to carry the folder's name, as the file name is the same
    // for every record.
    QString record(const QString& name) const { return dir.filePath(name) + "/quendor.exp"; }

    QTemporaryDir dir;
    // Shared by the tests and not reset by cleanup, so a test that depends on the overlay choice
    // sets it first.
    OverlaySettings settings;
    // Paths handed to the file opener in the order of the exports; the last entry is the latest
    // report.
    QStringList opened;
};

// Prepares five records: three with video where ffmpeg is present, two always without. Their
// generated point files are then overwritten or removed, so that the zone times are known in
// advance.
void TestRecordViewer::initTestCase()
{
    QVERIFY(dir.isValid());
    TrackingRecord::Options options;
    options.video = VideoClips::hasFfmpeg();
    QString error;
    for (const char* name : {"2024.03.01-10.00.00", "2024.03.01-11.00.00", "2024.03.02-09.30.00"})
        QVERIFY2(TrackingRecord::write(dir.filePath(name), options, &error), qPrintable(error));
    // The first has the zone times of a known track; the last has no points at all.
    writePoints(dir.filePath("2024.03.01-10.00.00/data.pnts"));
    // Adds points at 1500, 1600, 1700 and 1800 in zones 2, 3, none and 3. The last one only closes
    // the interval before it, so its own zone gains no time.
    writePoints(dir.filePath("2024.03.01-11.00.00/data.pnts"), {2, 3, -1, 3});
    // Only the points go; the frame file stays, so this record can still be opened and played but
    // has no times to show.
    QVERIFY(QFile::remove(dir.filePath("2024.03.02-09.30.00/data.pnts")));
    // Two more between the first two, without video.
    TrackingRecord::Options plain;
    plain.video = false;
    for (const char* name : {"2024.03.01-10.20.00", "2024.03.01-10.40.00"}) {
        QVERIFY2(TrackingRecord::write(dir.filePath(name), plain, &error), qPrintable(error));
        writePoints(dir.filePath(name) + "/data.pnts");
    }

    // Stays in place for the whole run, so no export starts an outside program.
    QuendorRecordViewer::setFileOpener([this](const QString& path) { opened << path; });
}

void TestRecordViewer::cleanup()
{
    opened.clear();
    // The choosers set by the tests capture local variables by reference, so none may outlive its
    // test.
    QuendorRecordViewer::setSavePathChooser({});
}

void TestRecordViewer::oneRecordPlaysAndTabulatesItsZones()
{
    // Most viewers here get the shared settings; the one built without them, in the overlay test,
    // has no overlay editor.
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.resize(800, 700);
    viewer.show();
    const QString file = record("2024.03.01-10.00.00");
    viewer.setFiles({file});

    QVERIFY(viewer.videoWidget()->isVisible());
    QVERIFY(viewer.singleTable()->isVisible());
    QVERIFY(viewer.reportButton()->isVisible());
    QVERIFY(!viewer.multiTable()->isVisible());
    QVERIFY(!viewer.multiReportButton()->isVisible());
    QVERIFY(!viewer.selectionLabel()->isVisible());
    // The label is hidden, yet its text still follows the selection.
    QCOMPARE(viewer.selectionLabel()->text(), file);

    QTableWidget* table = viewer.singleTable();
    QCOMPARE(headerTexts(table, Qt::Horizontal), ZoneHeaders);
    QCOMPARE(headerTexts(table, Qt::Vertical), QStringList{"Время, c"});
    // The interval from 1100 to 1200 opens in zone 0 and gives 0.10; the one from 1200 to 1400
    // opens in zone 1 and gives 0.20. The total is 0.30 and not 0.40, because the record at 1000
    // carries the frame size and starts no interval.
    QCOMPARE(rowTexts(table, 0), (QStringList{"0.30", "0.10", "0.20", "0.00", "0.00", "0.00"}));

    QVERIFY(viewer.recordFile());
    // The count comes from the generated frame file, not from the four points written over
    // data.pnts.
    QCOMPARE(viewer.recordFile()->count(), uint(TrackingRecord::Options().frames));
    // The overlay must use the very file object the viewer holds, so the pointers are compared and
    // not the contents.
    QCOMPARE(viewer.videoWidget()->blobOverlay()->recordFile(), viewer.recordFile());
    // Each record proposes a report of its own, named after its folder.
    QCOMPARE(viewer.reportName(), QString("2024.03.01-10.00.00"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QCOMPARE(viewer.reportPath(), documents + "/Report 2024.03.01-10.00.00.xlsx");
    // A second selection in the same viewer must replace the proposed path, not keep the first
    // one.
    viewer.setFiles({record("2024.03.01-11.00.00")});
    QCOMPARE(viewer.reportPath(), documents + "/Report 2024.03.01-11.00.00.xlsx");
    // The media loads after setFiles returns, so the duration is polled, and only where the
    // records could be given a video.
    if (VideoClips::hasFfmpeg())
        QTRY_VERIFY_WITH_TIMEOUT(viewer.videoWidget()->duration() > 0, TestWaitGuardMs);
}

// A record with points is shown first, so an empty table proves that the old row was removed and
// not merely that none was added.
void TestRecordViewer::recordWithoutPointsShowsNoTimes()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    viewer.setFiles({record("2024.03.01-10.00.00")});
    QCOMPARE(viewer.singleTable()->rowCount(), 1);
    viewer.setFiles({record("2024.03.02-09.30.00")});
    QCOMPARE(viewer.singleTable()->rowCount(), 0);
    QVERIFY(viewer.recordStats() == nullptr);
    // The frame file is opened independently of the points, so it is there even when the
    // statistics are null.
    QVERIFY(viewer.recordFile());
}

void TestRecordViewer::severalRecordsGiveOneRowEach()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    // The record without points stands in the middle, so a viewer that matched rows to files by
    // position would mislabel the second row.
    viewer.setFiles({record("2024.03.01-10.00.00"), record("2024.03.02-09.30.00"),
                     record("2024.03.01-11.00.00")});
    QVERIFY(viewer.multiTable()->isVisible());
    QVERIFY(viewer.multiReportButton()->isVisible());
    QVERIFY(!viewer.videoWidget()->isVisible());
    QVERIFY(!viewer.singleTable()->isVisible());
    QVERIFY(!viewer.reportButton()->isVisible());
    // The frame file belongs to the single view; with several records selected none is held open.
    QVERIFY(!viewer.recordFile());

    // The record without points has no row.
    QTableWidget* table = viewer.multiTable();
    // One column for the name of the indicator, then the six of the single table.
    QCOMPARE(table->columnCount(), 7);
    QCOMPARE(headerTexts(table, Qt::Horizontal), QStringList{"Показатель"} + ZoneHeaders);
    QCOMPARE(headerTexts(table, Qt::Vertical),
             (QStringList{"2024.03.01-10.00.00", "2024.03.01-11.00.00"}));
    // The record's name is the row header, so the first cell already holds the indicator.
    QCOMPARE(rowTexts(table, 0),
             (QStringList{"Время, c", "0.30", "0.10", "0.20", "0.00", "0.00", "0.00"}));
    // 1400 to 1500 is still zone 1's; 1700 to 1800 opens in no zone and counts in total only.
    // The last three intervals open on records without the animal: 300 of 700 ms.
    QCOMPARE(rowTexts(table, 1),
             (QStringList{"Время, c", "0.70", "0.10", "0.30", "0.10", "0.10", "42.86"}));
    // Named after the first and the last record, not after their files' common name.
    QCOMPARE(viewer.reportName(), QString("2024.03.01-10.00.00-2024.03.01-11.00.00"));
    QCOMPARE(QFileInfo(viewer.multiReportPath()).fileName(),
             QString("MultiReport 2024.03.01-10.00.00-2024.03.01-11.00.00.xlsx"));
}

// With more than two records the two end names no longer identify the selection, so the name is
// expected to go on with a bracket holding the count and something that tells equal counts apart.
void TestRecordViewer::selectionsWithTheSameEndsGetReportsOfTheirOwn()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    const QString first = record("2024.03.01-10.00.00");
    const QString last = record("2024.03.01-11.00.00");
    // The first two differ only in the middle record. The last two hold the same four records in a
    // different order, and these must get different names as well.
    const QList<QStringList> selections{
        {first, record("2024.03.01-10.20.00"), last},
        {first, record("2024.03.01-10.40.00"), last},
        {first, record("2024.03.01-10.20.00"), record("2024.03.01-10.40.00"), last},
        {first, record("2024.03.01-10.40.00"), record("2024.03.01-10.20.00"), last}};
    QStringList names;
    for (const QStringList& selection : selections) {
        viewer.setFiles(selection);
        const QString name = viewer.reportName();
        QVERIFY2(name.startsWith("2024.03.01-10.00.00-2024.03.01-11.00.00 ("), qPrintable(name));
        // The counts are 3, 3, 4 and 4, so the count alone cannot make the names differ; the part
        // after the comma has to.
        QVERIFY2(name.contains(QString("(%1, ").arg(selection.size())), qPrintable(name));
        QVERIFY2(!names.contains(name), qPrintable(name));
        names << name;
        QCOMPARE(QFileInfo(viewer.multiReportPath()).fileName(),
                 "MultiReport " + name + ".xlsx");
    }
    // The same selection again proposes the same report.
    viewer.setFiles(selections.first());
    // The name depends on the selection alone, not on a counter or on what was shown before.
    QCOMPARE(viewer.reportName(), names.first());
}

void TestRecordViewer::nothingSelectedHidesEverything()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    viewer.setFiles({record("2024.03.01-10.00.00")});
    // One record was shown just before, so there is something to hide and a frame file to let go.
    viewer.setFiles({});
    // The casts give the list a single element type; without them the differing pointer types
    // could not form one initializer list.
    for (QWidget* widget : {static_cast<QWidget*>(viewer.videoWidget()),
                            static_cast<QWidget*>(viewer.singleTable()),
                            static_cast<QWidget*>(viewer.multiTable()),
                            static_cast<QWidget*>(viewer.reportButton()),
                            static_cast<QWidget*>(viewer.multiReportButton()),
                            static_cast<QWidget*>(viewer.overlayEditor())})
        QVERIFY(!widget->isVisible());
    QVERIFY(!viewer.recordFile());
    QVERIFY(!viewer.videoWidget()->blobOverlay()->recordFile());
}

void TestRecordViewer::reportsAreWorkbooksOpenpyxlReads()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    QStringList proposed;
    // Notes what the viewer proposes, then keeps the file name but moves it into the temporary
    // folder, so nothing is written to the user's documents.
    QuendorRecordViewer::setSavePathChooser(
        [&](QWidget*, const QString& caption, const QString& path, const QString& filter) {
            proposed << caption + "|" + path + "|" + filter;
            return dir.filePath(QFileInfo(path).fileName());
        });
    viewer.setFiles({record("2024.03.01-10.00.00")});
    viewer.reportButton()->click();
    // Checks in one string the caption, the full proposed path and the filter passed to the
    // dialog.
    QCOMPARE(proposed, QStringList{"XLSX|" + viewer.reportPath() + "|XLSX (*.xlsx);;"});
    const QString single = dir.filePath("Report 2024.03.01-10.00.00.xlsx");
    // The opener must get the path that was chosen, not the one that was proposed.
    QCOMPARE(opened, QStringList{single});

    viewer.setFiles({record("2024.03.01-10.00.00"), record("2024.03.01-11.00.00")});
    viewer.multiReportButton()->click();
    const QString multi =
        dir.filePath("MultiReport 2024.03.01-10.00.00-2024.03.01-11.00.00.xlsx");
    QCOMPARE(opened.last(), multi);

    QJsonObject book;
    // Receives the explanation when the workbook cannot be read back.
    QString reason;
    // Reading back may be impossible on a machine, which skips the rest of the test; the
    // proposing, saving and opening have been checked by then.
    if (!XlsxReadBack::read(single, book, reason))
        QSKIP(qPrintable(reason));
    QCOMPARE(book["active"].toString(), QString("Data"));
    // Holds book by reference, so after the second read the same calls look into the multi report.
    auto text = [&](const QString& address) {
        return XlsxReadBack::cell(book, "Data", address)["value"].toVariant();
    };
    // Row 1 holds the column titles and column A the row titles, so the table's own cells begin at
    // B2 with the total, and D2 is zone 1.
    QCOMPARE(text("B1").toString(), QString("Общая"));
    QCOMPARE(text("F1").toString(), QString("Нижняя правая"));
    QCOMPARE(text("A2").toString(), QString("Время, c"));
    // Times must be stored as numbers and not as text, or a spreadsheet could not calculate with
    // them.
    QCOMPARE(XlsxReadBack::cell(book, "Data", "B2")["type"].toString(), QString("n"));
    QCOMPARE(text("B2").toDouble(), 0.3);
    QCOMPARE(text("D2").toDouble(), 0.2);

    // The reader has just proved to work, so a failure here is a real one and does not skip.
    QVERIFY(XlsxReadBack::read(multi, book, reason));
    QCOMPARE(text("B1").toString(), QString("Показатель"));
    QCOMPARE(text("A3").toString(), QString("2024.03.01-11.00.00"));
    QCOMPARE(text("B3").toString(), QString("Время, c"));
    // The indicator column moves everything one to the right of the single report: C is the total,
    // G zone 3 and H the share not found. Row 3 is the second record.
    QCOMPARE(text("C3").toDouble(), 0.7);
    QCOMPARE(text("G3").toDouble(), 0.1);
    QCOMPARE(text("H1").toString(), QString("Не найдено, %"));
    QCOMPARE(XlsxReadBack::cell(book, "Data", "H3")["type"].toString(), QString("n"));
    QCOMPARE(text("H3").toDouble(), 42.86);
}

void TestRecordViewer::cancelledOrFailedSaveOpensNothing()
{
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.setFiles({record("2024.03.01-10.00.00")});
    // An empty path stands for a dialog the user cancelled.
    QuendorRecordViewer::setSavePathChooser(
        [](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    QVERIFY(!viewer.exportTable(viewer.singleTable(), viewer.reportPath()));
    QVERIFY(opened.isEmpty());

    // A folder in the way of the file: nothing is written, and the user is told.
    const QString blocked = dir.filePath("blocked.xlsx");
    // A directory cannot be opened for writing as a file, which makes the save fail on any
    // platform without touching permissions.
    QVERIFY(QDir().mkpath(blocked));
    QuendorRecordViewer::setSavePathChooser(
        [&](QWidget*, const QString&, const QString&, const QString&) { return blocked; });
    // Must exist before the export, so that it is there when the failure message comes up.
    MessageBoxCatcher boxes;
    QVERIFY(!viewer.exportTable(viewer.singleTable(), viewer.reportPath()));
    QVERIFY(opened.isEmpty());
    QCOMPARE(boxes.shown.size(), 1);
    // The message has to name the path that could not be written.
    QVERIFY(boxes.shown.first().text.contains(blocked));
}

void TestRecordViewer::overlayFollowsTheSetting()
{
    // Set before the viewer is built, to check that it takes up the value it finds; the later
    // changes check that it follows a live one.
    settings.setOverlayOptions(OverlayedVideoWidget::Track);
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    viewer.setFiles({record("2024.03.01-10.00.00")});
    OverlayedVideoWidget* video = viewer.videoWidget();
    QVERIFY(viewer.overlayEditor());
    QVERIFY(viewer.overlayEditor()->isVisible());
    // Track and Shadow share one overlay widget and differ in its view: the path for the first,
    // the heat map for the second.
    QCOMPARE(video->currentOverlay(), video->shadowOverlay());
    QCOMPARE(video->shadowOverlay()->currentView(), ShadowMapOverlayWidget::Path);
    settings.setOverlayOptions(OverlayedVideoWidget::Blob);
    QCOMPARE(video->currentOverlay(), video->blobOverlay());
    QVERIFY(!video->shadowOverlay()->isVisible());
    settings.setOverlayOptions(OverlayedVideoWidget::NoOverlay);
    QVERIFY(!video->blobOverlay()->isVisible());
    // The view was last set to the path, so this also checks that it is switched back and not only
    // shown again.
    settings.setOverlayOptions(OverlayedVideoWidget::Shadow);
    QVERIFY(video->shadowOverlay()->isVisible());
    QCOMPARE(video->shadowOverlay()->currentView(), ShadowMapOverlayWidget::HeatMap);

    // Without settings the heat map is shown and there is no editor.
    QuendorRecordViewer bare(nullptr, nullptr);
    QVERIFY(!bare.overlayEditor());
    QCOMPARE(bare.videoWidget()->currentOverlay(), bare.videoWidget()->shadowOverlay());
}

void TestRecordViewer::nextSelectionReleasesTheFrameFile()
{
    settings.setOverlayOptions(OverlayedVideoWidget::Shadow);
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    // The overlay widget is the same for every selection, so this pointer stays good while the
    // file beneath it changes.
    ShadowMapOverlayWidget* shadow = viewer.videoWidget()->shadowOverlay();
    // Connected before the selection is made, so that no emission can be missed.
    QSignalSpy loaded(shadow, &PlayableOverlayWithPoints::pointsLoaded);
    viewer.setFiles({record("2024.03.01-10.00.00")});
    // The points arrive through the event loop after setFiles has returned, so the test must wait
    // before it looks at them.
    QVERIFY(loaded.wait(TestWaitGuardMs));
    QCOMPARE(shadow->points().size(), TrackingRecord::Options().frames);

    // A record without a frame file must not leave the overlays the previous, freed one.
    QVERIFY(QFile::rename(dir.filePath("2024.03.01-11.00.00/data.track"),
                          dir.filePath("2024.03.01-11.00.00/data.track.away")));
    viewer.setFiles({record("2024.03.01-11.00.00")});
    QVERIFY(!viewer.recordFile());
    QVERIFY(!shadow->recordFile());
    QVERIFY(!viewer.videoWidget()->blobOverlay()->recordFile());
    // The points taken from the previous file must go with it, or the old record's map would stay
    // over the new one.
    QVERIFY(shadow->points().isEmpty());
    QVERIFY(QFile::rename(dir.filePath("2024.03.01-11.00.00/data.track.away"),
                          dir.filePath("2024.03.01-11.00.00/data.track")));
}

// Each row gives a language and the titles the tables should show in it. There is no column for
// the report titles, as they are the same for both rows.
void TestRecordViewer::tablesSpeakTheLanguageWhileReportsKeepTheirTitles_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QStringList>("zones");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("indicator");
    QTest::newRow("English") << "en-US"
                             << QStringList{"Total", "Upper left", "Upper right", "Lower left",
                                            "Lower right", "Not found, %"}
                             << "Time, s" << "Measure";
    // Seconds with the Cyrillic letter, where the report keeps its Latin one.
    QTest::newRow("Russian") << "ru-RU" << ZoneHeaders << QString::fromUtf8("Время, \u0441")
                             << QString::fromUtf8("Показатель");
}

void TestRecordViewer::tablesSpeakTheLanguageWhileReportsKeepTheirTitles()
{
    QFETCH(QString, language);
    QFETCH(QStringList, zones);
    QFETCH(QString, time);
    QFETCH(QString, indicator);
    // Declared before the guard, so it is destroyed after the guard has removed it from the
    // application.
    QTranslator translator;
    QVERIFY(translator.load(":/translations/tracking_" + language + ".qm"));
    QCoreApplication::installTranslator(&translator);
    // Also runs when a check fails or the test is skipped, so the language does not leak into the
    // next row.
    const auto restore = qScopeGuard([&] { QCoreApplication::removeTranslator(&translator); });

    // Built once the translator is installed, so its texts are already looked up in the new
    // language.
    QuendorRecordViewer viewer(nullptr, &settings);
    viewer.show();
    viewer.setFiles({record("2024.03.01-10.00.00")});
    QCOMPARE(headerTexts(viewer.singleTable(), Qt::Horizontal), zones);
    QCOMPARE(headerTexts(viewer.singleTable(), Qt::Vertical), QStringList{time});
    QuendorRecordViewer::setSavePathChooser(
        [&](QWidget*, const QString&, const QString& path, const QString&) {
            // The language goes into the file name, so that the rows do not write over each
            // other's reports in the shared folder.
            return dir.filePath(language + "-" + QFileInfo(path).fileName());
        });
    QVERIFY(viewer.exportTable(viewer.singleTable(), viewer.reportPath()));
    const QString single = opened.last();

    viewer.setFiles({record("2024.03.01-10.00.00"), record("2024.03.01-11.00.00")});
    QCOMPARE(headerTexts(viewer.multiTable(), Qt::Horizontal), QStringList{indicator} + zones);
    // In the multi table the indicator is a cell and not a header, and it has to be translated
    // too.
    QCOMPARE(rowTexts(viewer.multiTable(), 1).first(), time);
    QVERIFY(viewer.exportTable(viewer.multiTable(), viewer.multiReportPath()));
    const QString multi = opened.last();

    QJsonObject book;
    QString reason;
    if (!XlsxReadBack::read(single, book, reason))
        QSKIP(qPrintable(reason));
    auto text = [&](const QString& address) {
        return XlsxReadBack::cell(book, "Data", address)["value"].toString();
    };
    // From here on the expected texts do not depend on the row: the English table must also export
    // Russian titles.
    QCOMPARE(text("B1"), QString::fromUtf8("Общая"));
    QCOMPARE(text("C1"), QString::fromUtf8("Верхняя левая"));
    // Ends in the Latin c of the untranslated title, not in the Cyrillic letter the Russian table
    // shows.
    QCOMPARE(text("A2"), QString::fromUtf8("Время, c"));
    QVERIFY(XlsxReadBack::read(multi, book, reason));
    QCOMPARE(text("B1"), QString::fromUtf8("Показатель"));
    QCOMPARE(text("G1"), QString::fromUtf8("Нижняя правая"));
    QCOMPARE(text("A3"), QString("2024.03.01-11.00.00"));
    QCOMPARE(text("B3"), QString::fromUtf8("Время, c"));
}

// The moc include after this is needed because the Q_OBJECT classes are declared in this source
// file and not in a header.
TARVEX_TEST_MAIN(TestRecordViewer)

#include "tst_recordviewer.moc"
