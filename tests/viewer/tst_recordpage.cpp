/*
 * Writes small signal, image and video files, opens them in a record page and reads the result
 * back through the page's own accessors: rows, plots, annotations, scales, notices. Each test
 * makes its files in a fresh folder below one temporary directory, mostly with an experiment
 * description beside them, and hands the path to shownPage() or setPath(). The model, the video
 * clip and the scene panel factory are made once before the first test. The settings singleton and
 * the fake scene's list outlive a test, so init() resets them before the next one. Loading,
 * redrawing and resizing finish in the event loop, which is why many checks wait instead of
 * comparing at once.
 */
#include "ViewerFixture.h"
#include "support/RecordFixture.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"
#include "support/VideoClips.h"
#include "support/WidgetGrab.h"

#include "core/settings/SettingsNotices.h"
#include "core/text/TextHelper.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "display/plot/SignalGraphic.h"
#include "files/edf/EDFReaderDepo.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "video/player/VideoPlayer.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/page/PageViewRecordSettings.h"
#include "widgets/buttons/NPushButton.h"
#include "widgets/images/ImageWidget.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/properties/PropertyListControl.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

// Opening a record in the record page: a record folder through its experiment
// description or a single file, the sources it makes with their rows, headers, icons,
// menus and visibility, the annotations it lists, the scene, the companion plots and
// their scales, the EMG readout, the experiment title, and what it tells of the files it
// cannot show.
class TestRecordPage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Made in initTestCase() and shared by the tests that follow, so a program setting changed
    // through it has to be put back by the test that changed it.
    std::unique_ptr<FixtureModel> model;
    // Path of the one clip that tests copy. It stays empty when ffmpeg is not there, and the tests
    // that need a video skip on that.
    QString clip;
    // Only counts up, so two calls of newFolder() never return the same folder, even within one
    // test.
    int folders = 0;
    // Samples per second. The fixture's data records last one second, so it is also the number of
    // samples of a channel in one record.
    static constexpr int Rate = 100;

    // Makes an empty record folder and returns its path with a trailing slash, ready for a file
    // name to be appended. The folder name matters: the page shows it as the title of a record
    // opened through its description.
    QString newFolder()
    {
        // The counter is padded to two digits: the first call gives 2024.05.01-10.00.01, the tenth
        // 2024.05.01-10.00.10.
        const QString folder = dir.filePath(QString("2024.05.01-10.00.%1").arg(++folders, 2, 10,
                                                                               QChar('0')));
        // The folder has to exist first, as canonicalPath() returns an empty string for a path
        // that does not. The canonical form, with links resolved, lets tests compare their paths
        // with those the page reports.
        QDir().mkpath(folder);
        return QDir(folder).canonicalPath() + "/";
    }

    // Writes an EDF file and returns its path, so that the call can stand where a path is
    // expected. A failed write gives an empty string, a path setPath() refuses.
    static QString edf(const QString& path, int seconds, const QStringList& labels = {"Fp1"},
                       const QList<EdfFixtureAnnotation>& annotations = {})
    {
        return RecordFixture::writeSignals(path, labels, Rate, seconds, annotations) ? path
                                                                                      : QString();
    }

    // QFile::copy() does not overwrite and cannot copy from an empty path, so the target must be
    // new and callers check clip first.
    QString video(const QString& path)
    {
        return QFile::copy(clip, path) ? path : QString();
    }

    // Lists the rows from top to bottom as the user reads them. A row that is itself a button is a
    // group header and is put in brackets; any other row gives the text of the first button inside
    // it. A record with both kinds reads "[Signals]", "dev", "[Media]", "Video".
    static QStringList rowTitles(PageViewRecord& page)
    {
        QStringList titles;
        NScrollViewer* list = page.sources();
        for (int i = 0; i < list->count(); ++i) {
            QWidget* item = list->itemAt(i);
            if (auto* header = qobject_cast<QPushButton*>(item)) {
                titles << "[" + header->text() + "]";
                continue;
            }
            if (auto* button = item->findChild<QPushButton*>())
                titles << button->text();
        }
        return titles;
    }

    // The vertical scale and the speed the page's first plot draws with.
    static double unitsPerMm(const PageViewRecord& page)
    {
        // first() needs at least one signal source, so this may only be called on a page that has
        // one.
        const SignalGraphic* plot = page.signalGraphics().first()->graphic();
        // A tenth of the pixels per cm are the pixels per mm, and dividing by the pixels per unit
        // leaves units per mm. With 40 pixels per cm and 0.4 pixels per unit this is 40 / (10 *
        // 0.4) = 10.
        return plot->pixelsPerCm() / (10 * plot->pixelsPerUnit());
    }
    static double speed(const PageViewRecord& page)
    {
        return page.signalGraphics().first()->graphic()->speed();
    }

    // Takes over the menu: the texts are copied out and the menu is deleted before returning, so a
    // caller can pass a freshly built menu straight in and must not use it afterwards.
    static QStringList actionTexts(QMenu* menu)
    {
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (!action->isSeparator())
                texts << action->text();
        }
        delete menu;
        return texts;
    }

    // The share of the right-most tenth of the signals area whose columns hold the plot's
    // trace within the plot's rows, in a picture of the area.
    static double traceAtTheRightEdge(const QImage& area, const GridViewWidget& grid,
                                      const SignalGraphic& plot)
    {
        // The plot's rectangle in the grid's coordinates, cut to the picture so that no pixel
        // outside it is read. A plot lying wholly outside leaves no rows and gets a share of 0.
        const QRect rows =
            QRect(plot.mapTo(&grid, QPoint()), plot.size()).intersected(area.rect());
        const QColor color = plot.channelStyles()[0].pen.color();
        // The window read ends a sample short of the plot's edge.
        const int right = area.width() - 3 - int(std::ceil(plot.pixelsPerSample()));
        // In an area 1000 pixels wide with 2.4 pixels per sample, left is 900 and right is 1000 -
        // 3 - 3 = 994, so 95 columns are looked at.
        const int left = area.width() * 9 / 10;
        int columns = 0;
        for (int x = left; x <= right; ++x) {
            for (int y = rows.top(); y <= rows.bottom(); ++y) {
                const QRgb pixel = area.pixel(x, y);
                // A pixel counts as trace when its red, green and blue each lie within 8 of the
                // pen's colour. A pen red of 200 accepts 192 to 208.
                if (std::abs(qRed(pixel) - color.red()) <= 8
                    && std::abs(qGreen(pixel) - color.green()) <= 8
                    && std::abs(qBlue(pixel) - color.blue()) <= 8) {
                    ++columns;
                    // One matching pixel is enough for a column. Without leaving the inner loop a
                    // steep piece of trace would count several times and push the share above 1.
                    break;
                }
            }
        }
        // In a very narrow area, or with very wide samples, right can fall left of left. The share
        // is then 0 instead of a division by zero or by a negative count.
        return right >= left ? double(columns) / (right - left + 1) : 0.0;
    }

private slots:
    // A failed check in here keeps QtTest from running any of the tests, so they can rely on the
    // model and the scene factory being in place.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        model = std::make_unique<FixtureModel>();
        model->init();
        // Pages get a FakeScene as their scene panel from here on. The static_cast of scenePanel()
        // in the scene and EMG tests is valid only because of this.
        RecordScenePanel::setFactory(
            [](QWidget* parent) { return std::make_unique<FakeScene>(parent); });
        // 30 frames at 10 frames per second make a clip of 3 seconds, the length
        // signalsAndVideoShareTheSplitter() expects. Without ffmpeg the remaining tests still run.
        if (VideoClips::hasFfmpeg()) {
            clip = dir.filePath("clip.mp4");
            QString error;
            QVERIFY2(VideoClips::makeClip(clip, 30, 10, QSize(160, 120), &error),
                     qPrintable(error));
        }
    }

    // QtTest calls this before each test and each data row. The scales and EMG switches that tests
    // set on the singleton would otherwise reach the pages of the next test.
    void init()
    {
        FakeScene::placed.clear();
        PageViewRecordSettings::Instance()->loadDefaults();
    }

    // Takes one page through its whole life: empty, refused paths, a first opening, the same path
    // again without and with force, and destruction.
    void opensAPathOnceUnlessForced()
    {
        const QString file = edf(newFolder() + "single.edf", 3);
        auto page = shownPage();
        QVERIFY(page);
        QCOMPARE(page->title(), QString("PageViewRecord"));
        QVERIFY(!page->openControl()->isHidden());
        // An empty page offers its tools but no accelerometer rows.
        QVERIFY(!page->scales()->isHidden());
        QVERIFY(!page->settingsControl()->isHidden());
        QVERIFY(page->accScale()->isHidden());
        QVERIFY(page->gyroScale()->isHidden());

        // Force does not help a path that leads nowhere: an empty one and a missing file are both
        // refused. The title spy is made after these two, so it counts the real opening alone.
        QVERIFY(!page->setPath(QString(), true));
        QVERIFY(!page->setPath(dir.filePath("missing.edf"), true));
        QSignalSpy titled(page.get(), &AbstractPage::titleChanged);
        QVERIFY(page->setPath(file, false));
        QCOMPARE(titled.count(), 1);
        QCOMPARE(page->id(), "PageViewRecord(" + file + ")");
        QCOMPARE(page->title(), QString("single.edf"));
        QCOMPARE(page->description(), file);
        QVERIFY(page->openControl()->isHidden());
        OfflineSignalGraphic* first = page->signalGraphics().value(file);
        QVERIFY(first);
        // Opening the same path again without force returns false and leaves the very same graphic
        // in place, so nothing already read is thrown away.
        QVERIFY(!page->setPath(file, false));
        QCOMPARE(page->signalGraphics().value(file), first);
        // Forced, the record is read anew.
        QPointer<OfflineSignalGraphic> old(first);
        QVERIFY(page->setPath(file, true));
        QVERIFY(page->signalGraphics().value(file) != first);
        // QPointer turns null when its object is destroyed. Waiting lets the event loop run, so a
        // graphic that is deleted later instead of at once is also seen to go.
        QTRY_VERIFY(!old);
        // The graphic holds its reader under the page's path; the short look is over.
        QCOMPARE(EDFReaderDepo::Instance()->holders(file), QStringList{file});
        // With the page its graphic goes, and with that the hold on the shared reader. A holder
        // left over here would mean that the file stays in use after its page was closed.
        page.reset();
        QVERIFY(EDFReaderDepo::Instance()->holders(file).isEmpty());
    }

    // The description lists b.edf before A.edf, yet the rows and the file list both start with A,
    // so the order does not come from the description.
    void recordLinesAreSortedAndTitled()
    {
        const QString folder = newFolder();
        edf(folder + "b.edf", 2);
        edf(folder + "A.edf", 2);
        // The part after the bar is the title of the source. A line without one takes the file
        // name without its suffix, here "A".
        const QString exml = RecordFixture::writeExperiment(folder, {"b.edf|B", "A.edf"});
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(page->title(), QDir(folder).dirName());
        QCOMPARE(rowTitles(*page), (QStringList{"[Signals]", "A", "B"}));
        QCOMPARE(page->signalFileList(), (QStringList{folder + "A.edf", folder + "b.edf"}));
        // Signals alone: the header stays hidden; two rows bring the side tabs.
        QVERIFY(page->signalsHeader()->isHidden());
        QVERIFY(!page->tabs()->isHidden());
        // Tab 0 holds the source rows. These files have no annotations; with some, the page opens
        // on tab 1, the navigator.
        QCOMPARE(page->tabs()->currentIndex(), 0);
        QVERIFY(page->media()->isHidden());
        QCOMPARE(page->grid()->visibleNames(), page->signalFileList());
        QVERIFY(page->titleEditor()->isVisibleTo(page.get()));
    }

    void signalsAndVideoShareTheSplitter()
    {
        if (clip.isEmpty())
            QSKIP("ffmpeg is needed for the video");
        const QString folder = newFolder();
        edf(folder + "dev.edf", 2);
        video(folder + "video.mp4");
        const QString exml = RecordFixture::writeExperiment(folder, {"dev.edf"}, {"video.mp4"});
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(rowTitles(*page), (QStringList{"[Signals]", "dev", "[Media]", "Video"}));
        QVERIFY(!page->signalsHeader()->isHidden());
        QVERIFY(!page->media()->isHidden());
        QVERIFY(!page->grid()->isHidden());
        // The panes are the side panel, the signals and the media, from left to right. The signals
        // get the most room and the side panel the least, but none may collapse to 0, the size
        // QSplitter reports for a hidden pane.
        const QList<int> sizes = page->splitterWidget()->sizes();
        QCOMPARE(sizes.size(), 3);
        QVERIFY2(sizes[0] > 0 && sizes[2] > 0 && sizes[1] > sizes[2] && sizes[2] > sizes[0],
                 qPrintable(QString("%1 %2 %3").arg(sizes[0]).arg(sizes[1]).arg(sizes[2])));
        // The video (3 s) is longer than the signals (2 s): the record takes its length.
        QTRY_COMPARE(page->recordDuration(), 3.0);
        // The video's tool tip is filled in only once the player knows the file, so it is waited
        // for. The signal file's tool tip is there at once and names the sampling rate.
        QTRY_VERIFY(!page->sourceButton(folder + "video.mp4")->toolTip().isEmpty());
        QVERIFY(page->sourceButton(folder + "dev.edf")->toolTip().contains("100 Hz"));
    }

    // A group header appears only where there are two groups to tell apart, so the single image
    // stands in the list without "[Media]". With no signals, the grid and the scales are hidden as
    // well.
    void mediaAloneHaveNoHeaderAndNoGraphics()
    {
        const QString folder = newFolder();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(folder + "frame.png"));
        const QString exml = RecordFixture::writeExperiment(folder, {}, {"frame.png"});
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(rowTitles(*page), QStringList{"frame"});
        QVERIFY(page->grid()->isHidden());
        QVERIFY(page->scales()->isHidden());
        QVERIFY(!page->media()->isHidden());
        QVERIFY(page->tabs()->isHidden());
        // The size read back is that of the saved picture, so the image was really loaded and not
        // merely listed.
        QCOMPARE(page->images().value(folder + "frame.png")->getImage().size(), QSize(40, 30));
    }

    // Two rows use capitals to check that the kind of a file is found whatever the case of its
    // suffix. The third opens a BDF file on its own.
    void singleFilesOpenByTheirSuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::newRow("video in capitals") << "clip.MP4" << "video";
        QTest::newRow("image in capitals") << "frame.BMP" << "image";
        QTest::newRow("bdf") << "dev.bdf" << "signal";
    }
    void singleFilesOpenByTheirSuffix()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        const QString path = newFolder() + name;
        if (kind == "video") {
            // A skip inside a data row ends that row alone; the image and BDF rows still run.
            if (clip.isEmpty())
                QSKIP("ffmpeg is needed for the video");
            video(path);
        } else if (kind == "image") {
            QImage picture(8, 8, QImage::Format_RGB32);
            picture.fill(Qt::blue);
            // The format is named outright, so what is written does not depend on how the suffix
            // is spelled.
            QVERIFY(picture.save(path, "BMP"));
        } else {
            EdfFixtureSpec spec = RecordFixture::signalSpec({"Fp1"}, Rate, 2);
            spec.bdf = true;
            QVERIFY(EdfFixture::write(path, spec));
        }
        auto page = shownPage(path);
        QVERIFY(page);
        // Exactly one of the three collections may hold an entry. A file taken for the wrong kind
        // would show up in another one and fail two of these checks.
        QCOMPARE(page->players().size(), kind == "video" ? 1 : 0);
        QCOMPARE(page->images().size(), kind == "image" ? 1 : 0);
        QCOMPARE(page->signalGraphics().size(), kind == "signal" ? 1 : 0);
        QCOMPARE(page->title(), name);
        QVERIFY(page->problems().isEmpty());
    }

    void aSingleFileWithAnnotationsOpensTheNavigator()
    {
        // The record lasts 80 seconds so that the second annotation, at 70 seconds, lies inside
        // it.
        const QString file = edf(newFolder() + "notes.edf", 80, {"Fp1"},
                                 {{1.5, -1, "Eyes closed"}, {70, -1, "Eyes <b>open</b> & go"}});
        auto page = shownPage(file);
        QVERIFY(page);
        QVERIFY(!page->tabs()->isHidden());
        QCOMPARE(page->tabs()->currentIndex(), 1);
        // The keys are milliseconds: 1.5 s becomes 1500 and 70 s becomes 70000, which the
        // navigator shows as "01:10".
        QCOMPARE(page->navigatorAnnotations(),
                 (QMap<qint64, QString>{{1500, "Eyes closed"}, {70000, "Eyes <b>open</b> & go"}}));
        // The texts are shown as written, never as markup.
        QStringList texts;
        for (QPushButton* button : page->navigator()->findChildren<QPushButton*>())
            texts << button->text();
        // The ampersand is doubled because a single one in a button's text marks a shortcut letter
        // and would not be drawn.
        QVERIFY(texts.contains("Eyes <b>open</b> && go"));
        QVERIFY(texts.contains("01:10"));
    }

    // Scrolls through a list far longer than its viewport and collects what becomes visible, then
    // checks that clicks seek to the right moment and that the focus order follows the list.
    void everyAnnotationOfALongRecordIsReachable()
    {
        // One annotation falls in the middle of each second, so note i lies at i + 0.5 s and the
        // entry number can be worked out from the time and back.
        constexpr int Count = 1500;
        QList<EdfFixtureAnnotation> notes;
        for (int i = 0; i < Count; ++i)
            notes << EdfFixtureAnnotation{i + 0.5, -1, "note " + QByteArray::number(i)};
        auto page = shownPage(edf(newFolder() + "long.edf", Count, {"Fp1"}, notes));
        QVERIFY(page);
        QCOMPARE(page->tabs()->currentIndex(), 1);
        QCOMPARE(page->navigatorAnnotations().size(), Count);
        QScrollArea* area = page->navigator()->getScrollArea();
        QScrollBar* bar = area->verticalScrollBar();
        // The scroll range is known only after the layout has run in the event loop. Reading
        // maximum() earlier could end the scan below after one step.
        QTRY_VERIFY(bar->maximum() > area->viewport()->height());
        WidgetGrab::grab(*page->navigator(), QStringLiteral("recordpage-navigator"));
        // Jumps to the bottom and then the middle make rows out of their order.
        bar->setValue(bar->maximum());
        bar->setValue(bar->maximum() / 2);
        // What the viewport shows, as the user sees it from the top of the list down.
        auto shown = [&] {
            QMap<QString, QPushButton*> buttons;
            const QRect view(QPoint(0, 0), area->viewport()->size());
            for (QPushButton* button : page->navigator()->findChildren<QPushButton*>()) {
                // Button positions are mapped into the viewport's coordinates, as their own are
                // relative to their parent. Hidden buttons are left out, and so are those scrolled
                // out of view.
                const QRect at(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
                if (button->isVisible() && view.intersects(at))
                    buttons.insert(button->text(), button);
            }
            return buttons;
        };
        QSet<QString> seen;
        // Moves down one page step at a time and clamps the last step to the end, so the bottom is
        // visited too before the loop stops. With a maximum of 1000 and a page of 300 the stops
        // are 0, 300, 600, 900 and 1000.
        for (int value = 0;; value = std::min(bar->maximum(), value + bar->pageStep())) {
            bar->setValue(value);
            const QMap<QString, QPushButton*> buttons = shown();
            QVERIFY2(!buttons.isEmpty(), qPrintable(QString::number(value)));
            for (auto it = buttons.cbegin(); it != buttons.cend(); ++it)
                seen.insert(it.key());
            if (value == bar->maximum())
                break;
        }
        // Each entry has two buttons, its text and its time. Both must have been visible at one of
        // the stops.
        for (int i = 0; i < Count; ++i) {
            QVERIFY2(seen.contains(QString("note %1").arg(i)), qPrintable(QString::number(i)));
            QVERIFY2(seen.contains(TextHelper::TimeToText(i + 0.5, false)),
                     qPrintable(QString::number(i)));
        }
        // At the bottom, the last entry seeks there, by its text and by its time.
        QPushButton* last = shown().value(QString("note %1").arg(Count - 1));
        QVERIFY(last);
        QTest::mouseClick(last, Qt::LeftButton);
        // The last note is number 1499 at 1499.5 s: the slider stands at 1499500 ms and the plot
        // at 1499.5 s, which is Count - 0.5.
        QCOMPARE(page->slider()->value(), (Count - 1) * 1000 + 500);
        QCOMPARE(page->signalGraphics().first()->position(), Count - 0.5);
        bar->setValue(bar->maximum() / 2);
        const QMap<QString, QPushButton*> middle = shown();
        QVERIFY(!middle.isEmpty());
        QPushButton* time = nullptr;
        for (QPushButton* button : middle) {
            // The object name is what tells a time button from a text button here. Any visible
            // time button will do, as the check below compares the slider with that button's own
            // text.
            if (button->objectName() == "accent2")
                time = button;
        }
        QVERIFY(time);
        QTest::mouseClick(time, Qt::LeftButton);
        // The slider is turned back into text the way the list writes its times, so the comparison
        // needs no parsing of the button.
        QCOMPARE(TextHelper::TimeToText(page->slider()->value() / 1000.0, false), time->text());
        // Tab goes through the rows from the top down, whatever order they were made in.
        QList<QPushButton*> chain;
        QWidget* first = page->navigator()->findChildren<QPushButton*>().first();
        QWidget* w = first;
        // The focus chain is a ring through the widgets of the whole window, so the walk ends when
        // it is back at its start. Widgets outside the navigator are passed over.
        do {
            auto* button = qobject_cast<QPushButton*>(w);
            if (button && page->navigator()->isAncestorOf(button))
                chain << button;
            w = w->nextInFocusChain();
        } while (w != first);
        // Makes sure enough rows exist for the order to mean something; an almost empty chain
        // would pass the loop below without showing anything.
        QVERIFY(chain.size() > 100);
        int previous = -1;
        // The buttons come in pairs, time first and text second. "note 12" cut after its first
        // five characters gives 12, whose time must be that of 12.5 s. previous starts at -1 so
        // that note 0 is accepted.
        for (int i = 0; i + 1 < chain.size(); i += 2) {
            QVERIFY(chain[i]->text().contains(':'));
            const int note = chain[i + 1]->text().mid(5).toInt();
            QCOMPARE(chain[i]->text(), TextHelper::TimeToText(note + 0.5));
            QVERIFY2(note > previous, qPrintable(chain[i + 1]->text()));
            previous = note;
        }
    }

    // Three entries that must not be shown: a file that does not exist, a relative path that
    // leaves the folder and an absolute path to a place outside it.
    void entriesOutsideTheFolderAreNamedAndSkipped()
    {
        const QString folder = newFolder();
        // This file exists and is readable, one level above the record folder. The last two
        // entries are therefore turned down for where they lie, not because nothing is there.
        edf(dir.filePath("elsewhere.edf"), 2);
        const QString exml = RecordFixture::writeExperiment(
            folder, {"gone.edf|Lost", "../elsewhere.edf", dir.filePath("elsewhere.edf")});
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(rowTitles(*page), QStringList());
        QVERIFY(page->signalGraphics().isEmpty());
        QCOMPARE(page->problems().size(), 3);
        QVERIFY(page->problems().join('\n').contains("gone.edf"));
        QVERIFY(page->problems().join('\n').contains("../elsewhere.edf"));
        QVERIFY(page->noticeText()->isVisibleTo(page.get()));
        // The notice holds file names, which may contain characters that look like markup. As
        // plain text they are drawn as they are.
        QCOMPARE(page->noticeText()->textFormat(), Qt::PlainText);
    }

    void theSceneNamesAndCollectsTheDevices()
    {
        const QString folder = newFolder();
        edf(folder + "left.edf", 2);
        edf(folder + "right.edf", 2);
        // An empty file is enough, as the test looks only at whether its path reaches the panel.
        QFile scene(folder + "Scene.xml");
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.close();
        // Set before the page opens the record. "left" is placed with a description and "right" is
        // not, so "right" is the one device the page has to add.
        FakeScene::placed = {{"left", "Paw <front>"}};
        const QString exml = RecordFixture::writeExperiment(folder, {"left.edf", "right.edf"});
        auto page = shownPage(exml);
        QVERIFY(page);
        auto* panel = static_cast<FakeScene*>(page->scenePanel());
        QCOMPARE(panel->opened, folder + "Scene.xml");
        QCOMPARE(panel->added, QStringList{"right"});
        const QString title = page->signalGraphics().value(folder + "left.edf")->title();
        // The graphic's title is rich text, so the angle brackets of the scene's description have
        // to arrive escaped.
        QVERIFY2(title.endsWith("|Paw &lt;front&gt;"), qPrintable(title));
        QVERIFY(!page->sceneModeControl()->isHidden());
        page->sceneModeControl()->click();
        QCOMPARE(page->stack()->currentWidget(), panel->view);
        QVERIFY(page->sceneModeControl()->isChecked());
        QVERIFY(!page->signalsModeControl()->isChecked());
        // Forced again, the description is not added twice.
        QVERIFY(page->setPath(exml, true));
        // Reading the record anew also brings the page back from the scene to the signals. The
        // title is built afresh, so the description stands in it once.
        QCOMPARE(page->stack()->currentWidget(), page->splitterWidget());
        QCOMPARE(page->signalGraphics().value(folder + "left.edf")->title().count("Paw"), 1);

        // Without a scene file the view mode buttons go.
        const QString plain = RecordFixture::writeExperiment(newFolder(), {});
        QVERIFY(page->setPath(plain, false));
        QVERIFY(page->sceneModeControl()->isHidden());
        QVERIFY(!panel->isOpen());
    }

    void channelsMarkTheSourceAndItsTools()
    {
        // One file carries both kinds of channel: ECG gives its channel button an analysis action,
        // EMG gives the page its settings editor.
        const QString file = edf(newFolder() + "mixed.edf", 2, {"EMG1", "ECG"});
        auto page = shownPage(file);
        QVERIFY(page);
        QVERIFY(!page->sourceButton(file)->icon().isNull());
        OfflineSignalGraphic* graphic = page->signalGraphics().value(file);
        QPushButton* ecg = nullptr;
        for (QPushButton* button : graphic->findChildren<QPushButton*>()) {
            if (button->text() == "ECG")
                ecg = button;
        }
        QVERIFY(ecg);
        QCOMPARE(ecg->toolTip(), QString("Open ECG analysis"));
        // An EMG source brings the EMG settings into the settings button.
        QVERIFY(page->emgEditor());
        QVERIFY(!page->settingsControl()->isHidden());
        QCOMPARE(page->emgEditor()->getName(), QString("EMG"));

        // Channel names with a reference after a dash still earn the source an icon. The page
        // showed an EMG source just before, so the editor and the settings button have to be taken
        // back and not just left unmade.
        const QString eeg = edf(newFolder() + "eeg.edf", 2, {"Fp1-A1", "O2-A2"});
        QVERIFY(page->setPath(eeg, false));
        QVERIFY(!page->sourceButton(eeg)->icon().isNull());
        QVERIFY(page->settingsControl()->isHidden());
        QVERIFY(page->emgEditor()->isHidden());
    }

    void annotationsComeFromTheFirstFileThatHasAny()
    {
        const QString folder = newFolder();
        // Only "z" and "w" reach the navigator. The entries at 0 and 50 ms are left out while the
        // one at 120 ms is kept, and "Sync 1" is left out although it lies well inside the record.
        edf(folder + "a.edf", 3, {"Fp1"},
            {{0, -1, "x"}, {0.05, -1, "y"}, {0.12, -1, "z"}, {1, -1, "w"}, {2, -1, "Sync 1"}});
        edf(folder + "b.edf", 3, {"Fp1"}, {{2.5, -1, "other"}});
        const QString exml = RecordFixture::writeExperiment(folder, {"a.edf", "b.edf"});
        auto page = shownPage(exml);
        QVERIFY(page);
        // The file b.edf adds nothing: a.edf comes first and has annotations of its own, so the
        // two lists are not merged.
        QCOMPARE(page->navigatorAnnotations(), (QMap<qint64, QString>{{120, "z"}, {1000, "w"}}));
    }

    // The companion file is found by its name: dev.edf brings dev-acc.bdf along without the page
    // being told of it.
    void companionPlotsTakeTheirScales()
    {
        const QString folder = newFolder();
        const QString file = edf(folder + "dev.edf", 2);
        EdfFixtureSpec acc =
            RecordFixture::signalSpec({"ax", "ay", "az", "gx", "gy", "gz"}, Rate, 2);
        acc.bdf = true;
        QVERIFY(EdfFixture::write(folder + "dev-acc.bdf", acc));
        PageViewRecordSettings* settings = PageViewRecordSettings::Instance();
        // Set before the page opens, so the plot has to take them up on opening. Later in the test
        // they change while the record is open.
        settings->setVisualAccYScale(250);
        settings->setVisualGyroYScale(2);
        auto page = shownPage(file);
        QVERIFY(page);
        QCOMPARE(page->accFileList(), QStringList{folder + "dev-acc.bdf"});
        // An export includes the companion too, right after the signal file it belongs to.
        QCOMPARE(page->exportFileList(), (QStringList{file, folder + "dev-acc.bdf"}));
        QVERIFY(!page->accScale()->isHidden());
        QVERIFY(!page->gyroScale()->isHidden());
        SignalGraphic* companion = page->signalGraphics().value(file)->subGraphic();
        QVERIFY(companion);
        // The settings are divided by 1000 on the way to the plot: 250 becomes 0.25 and 2 becomes
        // 0.002. Channels 0 to 2 are ax to az and follow the first scale, 3 to 5 are gx to gz and
        // follow the second.
        QCOMPARE(companion->channelStyles()[0].scale, 0.25);
        QCOMPARE(companion->channelStyles()[3].scale, 0.002);
        QVERIFY(companion->isVisibleTo(page.get()));
        // The settings reach the open record at once.
        settings->setShowAccData(false);
        QVERIFY(!companion->isVisibleTo(page.get()));
        settings->setVisualAccYScale(500);
        QCOMPARE(companion->channelStyles()[1].scale, 0.5);
        settings->setShowAccData(true);
        QVERIFY(companion->isVisibleTo(page.get()));

        // A file without a companion opened in the same page takes both scale rows away again.
        QVERIFY(page->setPath(edf(newFolder() + "alone.edf", 2), false));
        QVERIFY(page->accScale()->isHidden());
        QVERIFY(page->gyroScale()->isHidden());
    }

    void sourcesAreShownAndHiddenByTheirRows()
    {
        const QString folder = newFolder();
        edf(folder + "a.edf", 2);
        edf(folder + "b.edf", 2);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        QVERIFY(picture.save(folder + "c.png"));
        const QString exml = RecordFixture::writeExperiment(folder, {"a.edf", "b.edf"}, {"c.png"});
        auto page = shownPage(exml);
        QVERIFY(page);
        const QString a = folder + "a.edf";
        const QString b = folder + "b.edf";
        const QString c = folder + "c.png";
        // Hiding a source that is already hidden must change nothing, hence the same call twice.
        page->hideSource(a);
        page->hideSource(a);
        QCOMPARE(page->grid()->visibleNames(), QStringList{b});
        QVERIFY(!page->sourceCheckBox(a)->isChecked());
        // The image is the only medium, so hiding it hides the whole media pane. The same goes for
        // the signals area further down, once neither a nor b is shown.
        page->hideSource(c);
        QVERIFY(page->media()->isHidden());
        QVERIFY(!page->images().value(c)->isEnabled());
        // The set shown becomes everything but b: a and the image come back and b goes, whatever
        // was hidden before.
        page->showSourcesExcept(b);
        QCOMPARE(page->grid()->visibleNames(), QStringList{a});
        QVERIFY(!page->media()->isHidden());
        page->hideSource(a);
        QVERIFY(page->grid()->isHidden());
        page->showAllSources();
        QCOMPARE(page->grid()->visibleNames(), (QStringList{a, b}));
        // A double click on a title shows that source alone.
        emit qobject_cast<NPushButton*>(page->sourceButton(b))->doubleClicked();
        QCOMPARE(page->grid()->visibleNames(), QStringList{b});
        QVERIFY(page->media()->isHidden());
        // The group menus show one group or the other.
        QMenu* media = page->buildGroupMenu(false);
        media->actions().first()->trigger();
        delete media;
        QVERIFY(page->grid()->isHidden());
        QVERIFY(!page->media()->isHidden());

        QCOMPARE(actionTexts(page->buildSourceMenu(a)),
                 (QStringList{"Open EDF in separate tab", "Show this source only",
                              "Show all other sources", "Hide this source", "Show all", "Rename",
                              "File info"}));
        // An image has neither a signal file to open in a tab nor file info, so its menu is that
        // of a signal source without these entries.
        QCOMPARE(actionTexts(page->buildSourceMenu(c)),
                 (QStringList{"Show this source only", "Show all other sources",
                              "Hide this source", "Show all", "Rename"}));
        // With one source there is nothing to show or hide.
        QVERIFY(page->setPath(a, false));
        QCOMPARE(actionTexts(page->buildSourceMenu(a)),
                 (QStringList{"Open EDF in separate tab", "Rename", "File info"}));
    }

    // A file of the same base name with the suffix .bdf next to the EDF adds one entry to the
    // menu. The copy still holds EDF bytes, so the name alone is enough for the entry to appear.
    void theOriginalBdfIsOffered()
    {
        const QString folder = newFolder();
        const QString file = edf(folder + "dev.edf", 2);
        QFile::copy(file, folder + "dev.bdf");
        auto page = shownPage(file);
        QVERIFY(page);
        QCOMPARE(actionTexts(page->buildSourceMenu(file)),
                 (QStringList{"Open EDF in separate tab", "Open original BDF in separate tab",
                              "Rename", "File info"}));
    }

    void emgReadoutAndSceneLevel()
    {
        const QString folder = newFolder();
        // One EMG channel of a constant 14 uV: the stored value that reads back as 14.
        EdfFixtureSpec spec = RecordFixture::signalSpec({"EMG"}, Rate, 4);
        // One stored step is 4000 / 65535 uV, so 14 uV are 229.4 steps, cut to 229. They are
        // stored as -229 because the value comes back with its sign turned. The cut costs less
        // than one step, well within the 0.1 allowed below.
        const int stored = -int(14 * 65535.0 / 4000.0);
        for (int& value : spec.channels[0].digital)
            value = stored;
        QVERIFY(EdfFixture::write(folder + "muscle.edf", spec));
        QFile scene(folder + "Scene.xml");
        QVERIFY(scene.open(QIODevice::WriteOnly));
        scene.close();
        FakeScene::placed = {{"muscle", QString()}};
        PageViewRecordSettings* settings = PageViewRecordSettings::Instance();
        // Switched on before opening, so that the label carries the average over the whole record
        // after that of the visible window.
        settings->setEMGShowTotalAverage(true);
        const QString exml = RecordFixture::writeExperiment(folder, {"muscle.edf"});
        auto page = shownPage(exml);
        QVERIFY(page);
        OfflineSignalGraphic* graphic = page->signalGraphics().value(folder + "muscle.edf");
        QVERIFY(graphic->isEmgMode());
        page->setPos(1.5);
        // The redraw comes later, from the event loop, so a spy made after setPos() still catches
        // it. currentData() and the label are read only after that, when they belong to the new
        // position.
        QSignalSpy redrawn(graphic, &OfflineSignalGraphic::onRedraw);
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        const double value = graphic->currentData()[0][50];
        QVERIFY(qAbs(value - 14) < 0.1);
        const QString text = graphic->infoLabel()->text();
        const QString shown = QString::number(value, 'f', 1);
        // The signal is constant, so the average of the window and that of the record are the same
        // number. It is formatted from the value read and not from 14, which keeps the rounding
        // equal on both sides.
        QCOMPARE(text, "Δ=" + shown + " uV <span style=\"color: #F09\">ΔΣ=" + shown
                           + " uV</span>");
        auto* panel = static_cast<FakeScene*>(page->scenePanel());
        // The scene gets the level the settings work out for this value. With the default settings
        // loaded by init(), 14 uV lies at about the middle, 0.5.
        QCOMPARE(panel->levels.value("muscle"), settings->emgLevel(value));
        QVERIFY(qAbs(panel->levels.value("muscle") - 0.5) < 0.01);
        // With both averages off the label is empty, but only after the next redraw; moving to
        // another position brings that about.
        settings->setEMGShowViewedAverage(false);
        settings->setEMGShowTotalAverage(false);
        page->setPos(2);
        QVERIFY(redrawn.wait(TestWaitGuardMs));
        QCOMPARE(graphic->infoLabel()->text(), QString());
    }

    void theExperimentTitleIsEditedInPlace()
    {
        const QString folder = newFolder();
        edf(folder + "dev.edf", 2);
        const QString exml = RecordFixture::writeExperiment(folder, {"dev.edf"}, {}, "Rest");
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(page->titleEditor()->text(), QString("Rest"));
        QCOMPARE(page->defaultExportName(), "Rest-" + QDir(folder).dirName());
        // The title can be changed only between a click on the edit button and the end of editing.
        // The button is hidden meanwhile, so the two states are never offered together.
        QVERIFY(!page->titleEditor()->isEnabled());
        page->editTitleControl()->click();
        QVERIFY(page->titleEditor()->isEnabled());
        QVERIFY(page->editTitleControl()->isHidden());
        page->titleEditor()->setText("Stimulation");
        // Emitted by hand in place of the Enter key or a change of focus. It ends the editing and
        // saves the title.
        emit page->titleEditor()->editingFinished();
        QVERIFY(!page->titleEditor()->isEnabled());
        QVERIFY(!page->editTitleControl()->isHidden());
        // A second object on the same file, reloaded, shows what was written to disk and not what
        // the page holds in memory.
        ExperimentInfo saved(exml);
        saved.reload();
        QCOMPARE(saved.getTitle(), QString("Stimulation"));
        QCOMPARE(page->defaultExportName(), "Stimulation-" + QDir(folder).dirName());

        // Without a title the folder names it (a name starting with "-" reads as an option
        // to command line tools); a single file has its own name.
        RecordFixture::writeExperiment(folder, {"dev.edf"});
        QVERIFY(page->setPath(exml, true));
        QCOMPARE(page->defaultExportName(), QDir(folder).dirName());
        QVERIFY(page->setPath(folder + "dev.edf", false));
        QCOMPARE(page->defaultExportName(), QString("dev.edf"));
        QVERIFY(page->titleEditor()->isHidden());
    }

    // Keys pressed after a click on the plot do not reach the scale field that had the
    // keyboard before, whose value every later viewer would start with.
    void aClickOnThePlotTakesTheKeyboardFromTheScale()
    {
        const QString folder = newFolder();
        edf(folder + "dev.edf", 4);
        auto page = shownPage(RecordFixture::writeExperiment(folder, {"dev.edf"}));
        QVERIFY(page);
        // Widgets get the keyboard only in an active window. Without waiting for that, the focus
        // checks below would depend on the window system's timing.
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        auto* scales = page->findChild<SignalScaleWidget*>();
        QVERIFY(scales);
        auto* field = scales->verticalRow()->findChild<QAbstractSpinBox*>();
        QVERIFY(field);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        const float before = scales->yScale();
        auto* plot = page->findChild<OfflineSignalGraphic*>()->findChild<SignalGraphic*>();
        QVERIFY(plot && plot->isVisible());
        QTest::mouseClick(plot, Qt::LeftButton, {}, plot->rect().center());
        QVERIFY(plot->hasFocus());
        // The keys go to whichever widget has the focus at that moment, as real key presses would,
        // and not to the plot by name.
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Up, Qt::Key_PageUp})
            QTest::keyClick(QApplication::focusWidget(), key);
        QCOMPARE(scales->yScale(), before);
    }

    // A scale typed in one viewer is that viewer's: neither another open viewer nor the
    // next record starts with it, and the program's scales, which the settings page sets,
    // stay as they were. A change there reaches every viewer.
    void aScaleTypedInOneViewerStaysThere()
    {
        // Known starting values, set before the pages open so that they all begin with 10 and 30.
        AbstractStudioSettings* program = model->studioSettings();
        program->setVisualYScale(10);
        program->setVisualXSeconds(30);
        const QString folder = newFolder();
        edf(folder + "dev.edf", 4);
        const QString exml = RecordFixture::writeExperiment(folder, {"dev.edf"});
        auto typed = shownPage(exml);
        auto other = shownPage(exml);
        QVERIFY(typed && other);
        typed->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(typed.get()));
        SignalScaleWidget* scales = typed->scales();
        // Both fields are treated alike: focus, then two steps down with the arrow key, which
        // takes a spin box below its starting value.
        for (QWidget* row : {scales->verticalRow(), scales->horizontalRow()}) {
            auto* field = row->findChild<QAbstractSpinBox*>();
            QVERIFY(field);
            field->setFocus();
            QTRY_VERIFY(field->hasFocus());
            QTest::keyClick(field, Qt::Key_Down);
            QTest::keyClick(field, Qt::Key_Down);
        }
        QVERIFY(scales->yScale() < 10);
        QVERIFY(scales->xScale() < 30);
        // The plot has to draw with the typed scale; a field that merely displays it would not be
        // enough.
        QVERIFY(qFuzzyCompare(unitsPerMm(*typed), double(scales->yScale())));
        QVERIFY(qFuzzyCompare(speed(*typed), double(scales->xScale())));
        QCOMPARE(program->getVisualYScale(), 10.0);
        QCOMPARE(program->getVisualXSeconds(), 30.0);
        // Opened after the typing, so it would show a typed value that had found its way into the
        // program's settings.
        auto later = shownPage(exml);
        QVERIFY(later);
        // Checks the field and the plot together. The field must hold the number exactly, while
        // the plot's values come out of divisions and are compared with a tolerance.
        const auto drawnWith = [](const PageViewRecord* page, float y, float x) {
            return page->scales()->yScale() == y && page->scales()->xScale() == x
                   && qFuzzyCompare(unitsPerMm(*page), double(y))
                   && qFuzzyCompare(speed(*page), double(x));
        };
        QVERIFY(drawnWith(other.get(), 10, 30));
        QVERIFY(drawnWith(later.get(), 10, 30));

        // A change of the program's scales replaces even the scale typed in the first viewer: all
        // three pages go to 20 and 50.
        program->setVisualYScale(20);
        program->setVisualXSeconds(50);
        for (const PageViewRecord* page : {typed.get(), other.get(), later.get()})
            QVERIFY(drawnWith(page, 20, 50));
        // The model is shared with the tests that follow and init() does not reset these two
        // values.
        program->setVisualYScale(10);
        program->setVisualXSeconds(30);
    }

    // The record was deleted or moved while its page was open: the message says so
    // instead of naming a file that could not be written.
    void aTitleOfARecordWhoseFolderIsGoneSaysSo()
    {
        const QString folder = newFolder();
        edf(folder + "dev.edf", 2);
        auto page = shownPage(RecordFixture::writeExperiment(folder, {"dev.edf"}, {}, "Rest"));
        QVERIFY(page);
        QVERIFY(QDir(folder).removeRecursively());
        // Drops notices that earlier tests left waiting, so that the count below is of this one
        // alone.
        SettingsNotices::Instance()->takePending();
        QSignalSpy told(SettingsNotices::Instance(), &SettingsNotices::reported);
        // Has to be announced before the warning is printed. QtTest also fails the test if the
        // message never comes, so this doubles as a check.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("folder .* is gone"));
        page->editTitleControl()->click();
        page->titleEditor()->setText("Stimulation");
        emit page->titleEditor()->editingFinished();
        QCOMPARE(told.size(), 1);
        const QString message = told.first().first().toString();
        // The message names the folder and says that it is gone, and leaves the description file
        // out, as its absence is only a consequence.
        QVERIFY2(message.contains(QDir::toNativeSeparators(QDir(folder).absolutePath()))
                     && message.contains("is gone") && !message.contains("Experiment.exml"),
                 qPrintable(message));
        // Nothing made the folder again.
        QVERIFY(!QDir(folder).exists());
        // Takes the notice out again, so that it does not wait for a later test.
        SettingsNotices::Instance()->takePending();
    }

    void filesThatCannotBeShownAreNamed()
    {
        const QString folder = newFolder();
        edf(folder + "good.edf", 3);
        // 400 bytes are more than the 256 of the fixed header at the start of an EDF file, so
        // there is enough to read. The reason expected below is the first field found wrong, the
        // start date.
        QVERIFY(EdfFixture::writeBytes(folder + "broken.edf", QByteArray(400, 'x')));
        QVERIFY(EdfFixture::writeBytes(folder + "noise.mp4", QByteArray(2000, 'y')));
        QVERIFY(EdfFixture::writeBytes(folder + "bad.png", QByteArray(100, 'z')));
        const QString exml = RecordFixture::writeExperiment(
            folder, {"good.edf", "broken.edf"}, {"noise.mp4", "bad.png"});
        auto page = shownPage(exml);
        QVERIFY(page);
        // Every source keeps its row; what is readable is shown.
        QCOMPARE(rowTitles(*page),
                 (QStringList{"[Signals]", "broken", "good", "[Media]", "noise", "bad"}));
        // A graphic whose file could not be opened keeps its place with an empty path, which is
        // how it is told from a working one.
        QCOMPARE(page->signalGraphics().value(folder + "broken.edf")->path(), QString());
        QCOMPARE(page->signalGraphics().value(folder + "good.edf")->path(), folder + "good.edf");
        // Only good.edf counts towards the length; the files that failed neither add to it nor
        // reset it.
        QCOMPARE(page->recordDuration(), 3.0);
        // Some failures come in after the page is already open, so the three problems are waited
        // for before their texts are compared.
        QTRY_COMPARE(page->problems().size(), 3);
        const QString all = page->problems().join('\n');
        QVERIFY2(all.contains("The file " + folder + "broken.edf could not be read: The file "
                              "is not a valid EDF or BDF file. Reason: the start date is not "
                              "valid."),
                 qPrintable(all));
        QVERIFY2(all.contains(folder + "noise.mp4"), qPrintable(all));
        QVERIFY2(all.contains(folder + "bad.png"), qPrintable(all));
        QVERIFY(page->noticeText()->isVisibleTo(page.get()));
        QCOMPARE(page->noticeText()->text(), all);
        WidgetGrab::grab(*page, QStringLiteral("recordpage-problems"));
        // The record still plays.
        page->playControl()->click();
        QVERIFY(page->isPlaying());
    }

    // A file cut short opens to its last complete record, one longer than its header
    // declares opens with the declared records, one with a record zeroed by a bad disk
    // block opens whole; the notice says which.
    void filesCutOrLongerOpenWithANotice_data()
    {
        // count replaces the header's number of records unless it is empty. change is the number
        // of bytes cut off (negative) or added (positive). zeroedRecord is counted from 0, with -1
        // for none.
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("zeroedRecord");
        // A record takes 2 * 100 + 240 = 440 bytes. Cutting 150 leaves 290 of the fifth, so 4
        // complete ones remain.
        QTest::newRow("cut inside a record")
            << QByteArray() << -150
            << "The recording %1 is cut short: 4 of 5 data records are complete and read, "
               "the rest is missing." << 4 << -1;
        // Cuts two whole records and 150 bytes of the third: 2200 - 1030 = 1170 bytes, which is 2
        // * 440 and 290 over.
        QTest::newRow("cut to two records")
            << QByteArray() << -(2 * (2 * Rate + 240) + 150)
            << "The recording %1 is cut short: 2 of 5 data records are complete and read, "
               "the rest is missing." << 2 << -1;
        // In EDF a count of -1 stands for a recording not yet closed. The number of records then
        // has to come from the size of the file, here again 4.
        QTest::newRow("record count never written")
            << QByteArray("-1") << -150
            << "The recording %1 was not closed properly (the program stopped while "
               "recording): its 4 complete data records are read, anything after them is "
               "lost." << 4 << -1;
        QTest::newRow("data after the declared records")
            << QByteArray() << 30
            << "The recording %1 holds more data than its header declares: its 5 data "
               "records are read, the 30 bytes that follow them are left out." << 5 << -1;
        // Index 2 is the third record, which the notice counts from 1. The record keeps its place,
        // so the length stays at 5 seconds.
        QTest::newRow("a zeroed record")
            << QByteArray() << 0
            << "The recording %1 holds nothing but zero bytes in data record 3, which was "
               "never written: it has no samples and no annotations." << 5 << 2;
    }
    void filesCutOrLongerOpenWithANotice()
    {
        QFETCH(QByteArray, count);
        QFETCH(int, change);
        QFETCH(QString, notice);
        QFETCH(int, seconds);
        QFETCH(int, zeroedRecord);
        const QString path = newFolder() + "cut.edf";
        QByteArray bytes = EdfFixture::build(RecordFixture::signalSpec({"Fp1"}, Rate, 5));
        // 100 samples of two bytes for the one channel, and 240 bytes for the annotations stored
        // with each record.
        const int recordBytes = 2 * Rate + 240;
        // The header is 256 bytes for the file and 256 for each of the two signals, so record 2
        // starts at 768 + 2 * 440 = 1648. The zeros are as long as what they replace, so the
        // records after it do not move.
        if (zeroedRecord >= 0)
            bytes.replace(3 * 256 + zeroedRecord * recordBytes, recordBytes,
                          QByteArray(recordBytes, '\0'));
        // Byte 236 of an EDF header starts the 8-character field with the number of data records.
        if (!count.isEmpty())
            EdfFixture::setField(bytes, 236, 8, count);
        if (change < 0)
            bytes.chop(-change);
        else
            bytes.append(QByteArray(change, '\0'));
        QVERIFY(EdfFixture::writeBytes(path, bytes));
        auto page = shownPage(path);
        QVERIFY(page);
        QCOMPARE(page->signalGraphics().size(), 1);
        // Exactly one notice, word for word, with the file's path in it. The file must still be
        // opened and last as many seconds as it has records to show.
        QCOMPARE(page->problems(), QStringList{notice.arg(path)});
        OfflineSignalGraphic* graphic = page->signalGraphics().first();
        QCOMPARE(graphic->path(), path);
        QCOMPARE(graphic->durationSeconds(), seconds);
    }

    // A tab restored from the last session whose record folder has gone names the record.
    void restoredTabOfAMovedRecordSaysWhatIsMissing()
    {
        const QString folder = newFolder();
        edf(folder + "dev.edf", 2);
        const QString exml = RecordFixture::writeExperiment(folder, {"dev.edf"});
        // The slash at the end has to go before the suffix is added; otherwise the new name would
        // lie inside the folder that is being renamed.
        QVERIFY(QDir().rename(folder, folder.chopped(1) + "-moved"));
        // The page is still made for the missing record, so that it has a place to say what
        // happened. It shows the notice and no graphics.
        auto page = shownPage(exml);
        QVERIFY(page);
        QCOMPARE(page->problems(),
                 QStringList{"The record " + QDir::toNativeSeparators(exml)
                             + " cannot be shown: it is no longer there (its folder was moved, "
                               "renamed or deleted)."});
        QVERIFY(page->noticeText()->isVisibleTo(page.get()));
        QVERIFY(page->signalGraphics().isEmpty());
    }

    void thePlotsFillTheSignalsAreaAtEveryWidth_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<int>("startWidth");
        QTest::addColumn<int>("endWidth");
        // Pixels moved from the signals pane to the side panel: -60 makes the side panel narrower
        // and the signals wider by that much.
        QTest::addColumn<int>("sideShift");
        const QStringList three{"a.edf", "b.edf", "c.edf"};
        QTest::newRow("window grows") << three << 1280 << 1920 << 0;
        QTest::newRow("window shrinks") << three << 1920 << 1100 << 0;
        // Start and end width are equal in this row and the next, so the plots change their width
        // through the splitter alone, without the page being resized.
        QTest::newRow("side panel narrows") << three << 1280 << 1280 << -60;
        QTest::newRow("side panel widens") << three << 1280 << 1280 << 200;
        QTest::newRow("single file, window grows") << QStringList{"a.edf"} << 1280 << 1920 << 0;
    }

    void thePlotsFillTheSignalsAreaAtEveryWidth()
    {
        QFETCH(QStringList, files);
        QFETCH(int, startWidth);
        QFETCH(int, endWidth);
        QFETCH(int, sideShift);
        const QString folder = newFolder();
        // A low signal: its trace lies along the baseline through every column.
        for (const QString& name : files) {
            // The record has to be longer than the time the widest plot shows, as the last check
            // expects the window read to be full of samples.
            EdfFixtureSpec spec = RecordFixture::signalSpec({"Fp1"}, Rate, 30);
            spec.channels[0].physMin = -5;
            spec.channels[0].physMax = 5;
            QVERIFY(EdfFixture::write(folder + name, spec));
        }
        // Opened as the view opens it: the record is read before the page is shown.
        auto page = shownPage(files.size() == 1 ? folder + files[0]
                                                : RecordFixture::writeExperiment(folder, files));
        QVERIFY(page);
        GridViewWidget& grid = *page->grid();
        QCOMPARE(page->signalGraphics().size(), files.size());
        // Every plot draws its trace up to the area's right edge.
        QString drawn;
        // Takes a fresh picture each time and rebuilds the text in drawn, so that after a timeout
        // the message describes the last attempt. The plots are all measured, even after one has
        // failed.
        const auto fillsTheArea = [&grid, &page, &drawn] {
            const QImage area = grid.grab().toImage();
            bool all = true;
            drawn = QString("area %1 px:").arg(area.width());
            for (OfflineSignalGraphic* graphic : page->signalGraphics()) {
                const SignalGraphic& plot = *graphic->graphic();
                const double share = traceAtTheRightEdge(area, grid, plot);
                drawn += QString(" plot at %1 of %2 px, %3 drawn;")
                             .arg(plot.mapTo(&grid, QPoint()).x())
                             .arg(plot.width())
                             .arg(share, 0, 'f', 2);
                // One column in ten may lack the trace, which leaves room for small gaps. A plot
                // still drawn for a narrower area falls well below that.
                all = all && share >= 0.9;
            }
            return all;
        };
        page->resize(startWidth, 700);
        // Waits until the starting width is fully drawn, so that what follows tests the change and
        // not the first layout.
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheArea(), qPrintable(drawn), TestWaitGuardMs);

        const int before = grid.width();
        if (sideShift != 0) {
            QList<int> sizes = page->splitterWidget()->sizes();
            // What one pane gains the other gives up, so the sum stays the same and the splitter
            // has nothing to share out among the panes.
            sizes[0] += sideShift;
            sizes[1] -= sideShift;
            page->splitterWidget()->setSizes(sizes);
        }
        page->resize(endWidth, 700);
        // Without this wait the old picture, which already filled the old width, could pass the
        // next check before the layout has changed.
        QTRY_VERIFY(grid.width() != before);
        QTRY_VERIFY2_WITH_TIMEOUT(fillsTheArea(), qPrintable(drawn), TestWaitGuardMs);
        // The window read is the one that fits the new width.
        for (OfflineSignalGraphic* graphic : page->signalGraphics())
            QCOMPARE(graphic->currentData()[0].size(), int(Rate * graphic->visibleSeconds()));
    }

    void markupInFileNamesIsShownAsText()
    {
        const QString file = edf(newFolder() + "a<b>&c.edf", 2);
        auto page = shownPage(file);
        QVERIFY(page);
        // The same name is written in two ways. The title is rich text, so brackets and ampersand
        // become entities; the button shows plain text, where only the ampersand needs doubling.
        const QString title = page->signalGraphics().value(file)->title();
        QVERIFY2(title.startsWith("a&lt;b&gt;&amp;c <span"), qPrintable(title));
        QCOMPARE(page->sourceButton(file)->text(), QString("a<b>&&c"));
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated meta-object code is
// included below, after the full definition it needs.
TARVEX_TEST_MAIN(TestRecordPage)
#include "tst_recordpage.moc"
