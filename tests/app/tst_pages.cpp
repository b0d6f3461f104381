#include "support/TestMain.h"
#include "support/EcgRecord.h"
#include "support/HostedDeviceView.h"
#include "support/MessageBoxCatcher.h"
#include "support/RecordFixture.h"
#include "support/SyntheticEcg.h"
#include "support/VideoClips.h"
#include "support/WidgetGrab.h"

#include "TextAudit.h"

#include "app/AbstractStudioMain.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexSettings.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "core/language/LanguageContext.h"
#include "core/server/HTWSServer.h"
#include "core/settings/SettingsNotices.h"
#include "devices/virtual/GeneratorReceiver.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/plot/SignalGraphic.h"
#include "frame/studio/AbstractPage.h"
#include "frame/studio/AbstractStudioSettings.h"
#include "live/connection/DeviceConnectionDialog.h"
#include "live/connection/ReceiverManager.h"
#include "live/exg/PageExG.h"
#include "live/page/PageGridViewModeWidget.h"
#include "live/page/ScrollableHBox.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "viewer/page/PageViewRecord.h"
#include "widgets/theme/StyleHelper.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QDir>
#include <QSignalSpy>
#include <QScrollArea>
#include <QSplitter>
#include <QFile>
#include <QFileDialog>
#include <QSplashScreen>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>

// Every page kind of the application, opened in both themes, both languages and two
// window sizes: no visible text may be cut or too faint to read. The pictures stay
// under the test's build folder for a person to look at.
class TestPages : public QObject
{
    Q_OBJECT

    TarvexSession session;
    QTemporaryDir records;

    static void settle()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
        QTest::qWait(30);
    }

    QStringList auditWindow(const QString& name)
    {
        settle();
        const QImage shot = session.window->grab().toImage();
        shot.save(WidgetGrab::path(name));
        QStringList faults;
        // Names begin with the language the window speaks.
        for (const QString& fault :
             TextAudit::audit(session.window, shot, name.section(QLatin1Char('-'), 0, 0)))
            faults << name + QStringLiteral(": ") + fault;
        return faults;
    }

    static QStringList auditDeviceView(HostedDeviceView& hosted, const QString& name)
    {
        const QImage shot = hosted.host.grab().toImage();
        shot.save(WidgetGrab::path(name));
        QStringList faults;
        for (const QString& fault : TextAudit::audit(&hosted.host, shot))
            faults << name + QStringLiteral(": ") + fault;
        return faults;
    }

    QStringList auditEveryPage(const QString& language)
    {
        QStringList faults;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            for (const PageDescriptor& kind : session.view->registry()) {
                const QString uuid = session.view->openPage(kind.name);
                if (uuid.isEmpty()) {
                    faults << kind.name + QStringLiteral(" did not open");
                    continue;
                }
                // The title bar names the program and the page in front.
                const QString title = session.window->windowTitle();
                if (!title.endsWith(QStringLiteral(" - Tarvex")) || title.startsWith(' '))
                    faults << kind.name + QStringLiteral(" has the window title ") + title;
                for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
                    session.window->resize(size);
                    faults << auditWindow(QStringLiteral("%1-%2-%3x%4-%5")
                                              .arg(language, theme)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(kind.name));
                }
                session.view->closePage(uuid);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        return faults;
    }

    static void report(const QStringList& faults)
    {
        for (const QString& fault : faults)
            qWarning().noquote() << fault;
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("%1 unreadable texts, the first: %2")
                                                  .arg(faults.size())
                                                  .arg(faults.value(0))));
    }

    // The stock dialogs the pages open, in both themes.
    QStringList auditDialogs(const QString& language)
    {
        QTemporaryDir folder;
        for (const char* name : {"Experiment.exml", "Device.edf", "notes.txt"}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            file.open(QIODevice::WriteOnly);
        }
        QStringList faults;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            QFileDialog dialog(nullptr, QStringLiteral("Open"), folder.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.resize(900, 500);
            dialog.show();
            QTest::qWait(200);
            settle();
            const QString name = QStringLiteral("%1-%2-file-dialog").arg(language, theme);
            QImage shot = dialog.grab().toImage();
            shot.save(WidgetGrab::path(name));
            for (const QString& fault : TextAudit::audit(&dialog, shot))
                faults << name + QStringLiteral(": ") + fault;
            dialog.hide();

            QMessageBox box(QMessageBox::Warning, QStringLiteral("Tarvex"),
                            QStringLiteral("The record cannot be opened."),
                            QMessageBox::Ok | QMessageBox::Cancel);
            box.show();
            settle();
            const QString boxName = QStringLiteral("%1-%2-message-box").arg(language, theme);
            shot = box.grab().toImage();
            shot.save(WidgetGrab::path(boxName));
            for (const QString& fault : TextAudit::audit(&box, shot))
                faults << boxName + QStringLiteral(": ") + fault;
            box.hide();
        }
        return faults;
    }

    // A first start lists no device: the page and the search say how to get the demo
    // device and what real ones need.
    void emptyDeviceListsGiveTheWayToTheDemoDevice(const QString& settingName)
    {
        const QString uuid = session.view->openPage(PageExG::PageName);
        QVERIFY(!uuid.isEmpty());
        session.window->resize(1280, 800);
        settle();
        const QList<ReceiverManager*> managers = session.window->findChildren<ReceiverManager*>();
        QVERIFY(!managers.isEmpty());
        for (ReceiverManager* manager : managers) {
            QVERIFY(manager->buttons().isEmpty());
            QVERIFY(manager->hint()->isVisibleTo(session.window));
            QCOMPARE(manager->hint()->text(), DeviceConnectionDialog::EmptyListHint());
        }
        QVERIFY2(DeviceConnectionDialog::EmptyListHint().contains(settingName),
                 qPrintable(DeviceConnectionDialog::EmptyListHint()));
        DeviceConnectionDialog search(nullptr);
        search.show();
        settle();
        QVERIFY(search.hint()->isVisible());
        QCOMPARE(search.hint()->text(), DeviceConnectionDialog::EmptyListHint());
        report(TextAudit::audit(&search, search.grab().toImage()));
        session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Every page kind at the smaller screen, in each of its view modes: no tool waits behind
    // a row's scroll arrows.
    QStringList toolRowsHidingTools(const QString& language)
    {
        QStringList faults;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            for (const PageDescriptor& kind : session.view->registry()) {
                const QString uuid = session.view->openPage(kind.name);
                if (uuid.isEmpty())
                    continue;
                session.window->resize(1280, 800);
                QList<QAbstractButton*> modes;
                for (auto* bar : session.window->findChildren<PageGridViewModeWidget*>())
                    modes << bar->findChildren<QAbstractButton*>();
                if (modes.isEmpty())
                    modes << nullptr;
                for (QAbstractButton* mode : std::as_const(modes)) {
                    if (mode)
                        mode->click();
                    settle();
                    for (ScrollableHBox* row : session.window->findChildren<ScrollableHBox*>()) {
                        if (!row->isVisible() || !row->rightScrollButton()->isVisible())
                            continue;
                        QStringList hidden;
                        for (QWidget* tool : row->area()->widget()->findChildren<QWidget*>(
                                 Qt::FindDirectChildrenOnly)) {
                            if (tool->isVisible() && !TextAudit::wholeInSight(tool))
                                hidden << QString::fromLatin1(tool->metaObject()->className());
                        }
                        faults << QStringLiteral("%1-%2 %3 \"%4\": the row hides %5 behind its "
                                                 "arrows")
                                      .arg(language, theme, kind.name,
                                           mode ? mode->toolTip() : QString(),
                                           hidden.join(", "));
                    }
                }
                session.view->closePage(uuid);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
        return faults;
    }

    // Start tiles and window buttons included: a screen reader can name every button.
    QStringList unnamedButtonsOfEveryPage()
    {
        QStringList faults;
        for (const PageDescriptor& kind : session.view->registry()) {
            const QString uuid = session.view->openPage(kind.name);
            if (uuid.isEmpty())
                continue;
            session.window->resize(1280, 800);
            settle();
            for (const QString& fault : TextAudit::unnamedButtons(session.window))
                faults << kind.name + QStringLiteral(": ") + fault;
            session.view->closePage(uuid);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        faults.removeDuplicates();
        return faults;
    }

    // A record in the viewer at the smaller screen: its side tabs, source rows with their
    // eyes and its navigator read in both themes.
    QStringList auditRecordViewer(const QString& language)
    {
        QStringList faults;
        const QString folder = records.filePath(language) + QLatin1Char('/');
        QDir().mkpath(folder);
        if (!RecordFixture::writeSignals(folder + "Device.edf", {"Fz", "Cz", "Pz", "O1"}, 250,
                                         20, {{2, -1, "Eyes closed"}, {9, -1, "Eyes open"}}))
            return {QStringLiteral("the record could not be written")};
        QStringList media;
        QString error;
        if (VideoClips::hasFfmpeg()) {
            if (!VideoClips::makeClip(folder + "video.mp4", 25, 25, QSize(160, 120), &error))
                return {QStringLiteral("the video could not be made: ") + error};
            media << QStringLiteral("video.mp4");
        }
        const QString exml =
            RecordFixture::writeExperiment(folder, {"Device.edf"}, media, QStringLiteral("Rest"));
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            const QString uuid = session.view->openPage(PageViewRecord::PageName);
            QTabWidget* tabs = session.window->tabWidget();
            auto* page = qobject_cast<PageViewRecord*>(tabs->currentWidget());
            if (!page || !page->setPath(exml, true))
                return faults << QStringLiteral("the viewer did not open ") + exml;
            session.window->resize(1280, 800);
            settle();
            faults << auditWindow(QStringLiteral("%1-%2-1280x800-record").arg(language, theme));
            // Two tabs never hide one another behind scroll arrows.
            const QTabBar* sideBar = page->tabs()->tabBar();
            QRegion arrows;
            for (const QWidget* arrow : sideBar->findChildren<QWidget*>()) {
                if (arrow->isVisible())
                    arrows += arrow->geometry();
            }
            for (int i = 0; i < sideBar->count(); ++i) {
                const QRect tab = sideBar->tabRect(i);
                if (!sideBar->rect().contains(tab) || arrows.intersects(tab))
                    faults << QStringLiteral("%1-%2: the side tab %3 shows in part")
                                  .arg(language, theme, sideBar->tabText(i));
            }
            page->tabs()->setCurrentIndex(1);
            faults << auditWindow(
                QStringLiteral("%1-%2-1280x800-record-navigator").arg(language, theme));
            // The camera's video is named in the language of the window, not by its file.
            if (!media.isEmpty()) {
                const QString title = page->sourceButton(folder + "video.mp4")->text();
                if (title != QCoreApplication::translate("Generic", "Video"))
                    faults << theme + QStringLiteral(": the video's row reads ") + title;
            }
            session.view->closePage(uuid);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return faults;
    }

    // With virtual devices on, the empty "Virtual" panel names the next step: the search
    // and the demo device it lists, in the page's language.
    void theVirtualReceiverSaysTheNextStep(const QStringList& words)
    {
        session.model->tarvexSettings()->setEnableVirtualDevices(true);
        const auto off = qScopeGuard(
            [this] { session.model->tarvexSettings()->setEnableVirtualDevices(false); });
        const QString uuid = session.view->openPage(PageExG::PageName);
        QVERIFY(!uuid.isEmpty());
        session.window->resize(1280, 800);
        settle();
        ReceiverManager* virtualPanel = nullptr;
        for (ReceiverManager* manager : session.window->findChildren<ReceiverManager*>()) {
            if (qobject_cast<GeneratorReceiver*>(manager->receiver()))
                virtualPanel = manager;
            else
                QCOMPARE(manager->hint()->text(), DeviceConnectionDialog::EmptyListHint());
        }
        QVERIFY(virtualPanel);
        QVERIFY(virtualPanel->buttons().isEmpty());
        QVERIFY(virtualPanel->hint()->isVisibleTo(session.window));
        const QString hint = virtualPanel->hint()->text();
        QCOMPARE(hint, ReceiverManager::VirtualListHint());
        for (const QString& word : words)
            QVERIFY2(hint.contains(word), qPrintable(word + " in: " + hint));
        session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static PageViewRecord* currentRecordPage(QTabWidget* tabs)
    {
        return qobject_cast<PageViewRecord*>(tabs->currentWidget());
    }

private slots:
    void initTestCase()
    {
        qputenv("TARVEX_HTTP_PORT", "0");
        qputenv("TARVEX_WS_PORT", "0");
        QDir().mkpath(AbstractStudioModel::dataFolder());
        writeLanguage("en_US");
        delete AbstractStudioMain::initApplication(QString(), QSize(), QRect());
        session = TarvexSession::Start();
        // The window maximises itself shortly after start; the test sets its sizes after that.
        QTRY_VERIFY_WITH_TIMEOUT(session.window->isMaximized(), 10000);
        session.window->showNormal();
    }
    void cleanupTestCase()
    {
        session.window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete session.view;
        delete session.window;
        delete session.model;
    }

    void theAuditSeesCutAndFaintText()
    {
        // The checker itself: a cut label, a faint one, and one that reads well.
        QWidget host;
        host.resize(400, 200);
        host.setStyleSheet(QStringLiteral("QWidget { background: #FFF; color: #000; }"));
        auto* cut = new QLabel(QStringLiteral("Electroencephalography"), &host);
        cut->setGeometry(10, 10, 40, 30);
        auto* faint = new QLabel(QStringLiteral("Faint"), &host);
        faint->setStyleSheet(QStringLiteral("color: #EEE"));
        faint->setGeometry(10, 60, 200, 30);
        auto* good = new QLabel(QStringLiteral("Good"), &host);
        good->setGeometry(10, 110, 200, 30);
        auto* elided = new QLabel(QStringLiteral("Electroenc…"), &host);
        elided->setGeometry(10, 150, 30, 30);
        host.show();
        settle();
        const QStringList faults = TextAudit::audit(&host, host.grab().toImage());
        QCOMPARE(faults.size(), 2);
        QVERIFY(faults[0].startsWith("cut: QLabel") && faults[0].contains("Electroencephalography"));
        QVERIFY(faults[1].startsWith("faint: QLabel") && faults[1].contains("Faint"));
    }

    // The checker of letters: a word of both alphabets, and a single letter of one alphabet
    // among words of the other or foreign to the window's language.
    void theAuditSeesLettersOfTheWrongAlphabet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("wrong");
        const QString cyrillicEs = QString::fromUtf8("\u0441");
        QTest::newRow("Cyrillic in an English word")
            << "Time " + cyrillicEs + "onstant" << "" << QStringList{cyrillicEs + "onstant"};
        QTest::newRow("Latin unit among Russian words")
            << QString::fromUtf8("30мм/c") << "" << QStringList{"c"};
        QTest::newRow("Latin unit in a Russian window")
            << QString::fromUtf8("±1000 dps (°/c)") << "ru" << QStringList{"c"};
        QTest::newRow("Cyrillic unit in an English window")
            << QString::fromUtf8("±1000 dps (°/") + cyrillicEs + ")" << "en"
            << QStringList{cyrillicEs};
        QTest::newRow("Cyrillic unit in a Russian window")
            << QString::fromUtf8("±1000 dps (°/") + cyrillicEs + ")" << "ru" << QStringList{};
        QTest::newRow("sizes and symbols")
            << QString::fromUtf8("Grid3x6, Клетка 2x2, T, мс, мм/g") << "ru" << QStringList{};
        QTest::newRow("two languages side by side")
            << QString::fromUtf8("Bluetooth — Время, ") + cyrillicEs << "ru" << QStringList{};
    }
    void theAuditSeesLettersOfTheWrongAlphabet()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(QStringList, wrong);
        const TextAudit::Alphabet native = language == "ru"   ? TextAudit::Alphabet::Cyrillic
                                           : language == "en" ? TextAudit::Alphabet::Latin
                                                              : TextAudit::Alphabet::None;
        QCOMPARE(TextAudit::wrongLetters(text, native), wrong);
    }

    void everyButtonHasAName() { report(unnamedButtonsOfEveryPage()); }
    void toolRowsShowWholeInEnglish() { report(toolRowsHidingTools(QStringLiteral("en"))); }
    void aRecordReadsInTheViewerInEnglish() { report(auditRecordViewer(QStringLiteral("en"))); }

    void manyOpenPagesKeepTheirTabsReadable()
    {
        StyleHelper::Instance()->selectTheme(QStringLiteral("light"));
        // A second page of the devices or the camera is refused with a message.
        MessageBoxCatcher refusals;
        QStringList opened;
        for (const PageDescriptor& kind : session.view->registry()) {
            const QString uuid = session.view->openPage(kind.name);
            if (!uuid.isEmpty())
                opened << uuid;
        }
        QVERIFY(opened.size() >= 9);
        session.window->resize(1280, 800);
        QTabWidget* tabs = session.window->tabWidget();
        QStringList faults;
        for (const int index : {0, int(tabs->count() / 2), int(tabs->count() - 1)}) {
            tabs->setCurrentIndex(index);
            faults << auditWindow(QStringLiteral("en-light-1280x800-tabs-%1").arg(index));
            QCOMPARE(session.window->windowTitle(),
                     TarvexWindow::TitleFor(tabs->tabText(index)));
        }
        // A page that renames itself renames the window too.
        tabs->setTabText(tabs->currentIndex(), QStringLiteral("Renamed"));
        QTRY_COMPARE(session.window->windowTitle(), QStringLiteral("Renamed - Tarvex"));
        for (const QString& uuid : opened)
            session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        report(faults);
        // Boxes carry their own title or the program's name as people know it, never
        // the name of its file.
        QVERIFY(!refusals.shown.isEmpty());
        AppHelper::warningMessage(QStringLiteral("Untitled"));
        QCOMPARE(refusals.shown.last().title, QString("Tarvex"));
        for (const MessageBoxCatcher::Shown& box : std::as_const(refusals.shown))
            QVERIFY2(!box.title.isEmpty() && box.title != QCoreApplication::applicationName(),
                     qPrintable(box.title));
    }

    void aDeviceViewReadsInEveryView()
    {
        QStringList faults;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            // The page's share of a 1280-pixel window in single-device mode.
            HostedDeviceView hosted({"Fz", "Cz", "Pz", "F3", "F4", "P3", "P4", "O1"}, 250,
                                    QSize(900, 640));
            hosted.view->setViews({DeviceView::SignalsView, DeviceView::SpectrumView,
                                   DeviceView::RhythmsView, DeviceView::QualityView,
                                   DeviceView::AlgsView});
            hosted.view->setSplitterSizes({300, 150, 150, 150, 150});
            hosted.pushSine(10, 40, 4);
            // The data rate, which the header otherwise first shows after seconds.
            hosted.view->updateHeader();
            QVERIFY(!hosted.view->dataRateLabel()->text().isEmpty());
            settle();
            faults << auditDeviceView(hosted, QStringLiteral("en-%1-device-view").arg(theme));
            // The same page in a 1280-pixel window with the views' own shares.
            hosted.host.resize(545, 700);
            hosted.view->resize(545, 700);
            hosted.view->setSplitterSizes(DeviceView::ShareSizes({100, 50, 50, 50, 50}, 545));
            hosted.pushSine(10, 40, 2);
            settle();
            faults << auditDeviceView(hosted,
                                      QStringLiteral("en-%1-device-view-narrow").arg(theme));
            // Narrower than five views of their usual least width: all of them stay in sight.
            for (const int width : {545, 460}) {
                hosted.host.resize(width, 700);
                hosted.view->resize(width, 700);
                settle();
                const auto* splitter = hosted.view->findChild<QSplitter*>();
                QVERIFY(splitter && splitter->count() == 5);
                int free = 0;
                for (int i = 0; i < splitter->count(); ++i) {
                    const QWidget* view = splitter->widget(i);
                    const QRect place(view->mapTo(hosted.view, QPoint(0, 0)), view->size());
                    const bool apart = place.left() >= free;
                    free = place.right() + 1;
                    if (!apart || !hosted.view->rect().contains(place) || place.width() < 50)
                        faults << QStringLiteral("%1 px: view %2 at %3..%4")
                                      .arg(width)
                                      .arg(i)
                                      .arg(place.left())
                                      .arg(place.right());
                }
            }
            faults << auditDeviceView(hosted,
                                      QStringLiteral("en-%1-device-view-460").arg(theme));
            // With the spectrum last the header lies over it: its scale starts below the
            // device name.
            hosted.view->setViews({DeviceView::SignalsView, DeviceView::SpectrumView});
            hosted.pushSine(10, 40, 1);
            settle();
            faults << auditDeviceView(hosted,
                                      QStringLiteral("en-%1-device-view-spectrum").arg(theme));
            const auto* spectrum = hosted.host.findChild<BaseSpectrumViewerWidget*>();
            QVERIFY(spectrum && spectrum->isVisible());
            const QRect drawn(spectrum->mapTo(&hosted.host, QPoint(0, spectrum->topOffset())),
                              spectrum->size());
            int names = 0;
            for (const QAbstractButton* button : hosted.host.findChildren<QAbstractButton*>()) {
                if (!button->isVisible() || button->text() != QStringLiteral("Dev"))
                    continue;
                ++names;
                if (QRect(button->mapTo(&hosted.host, QPoint(0, 0)), button->size())
                        .intersects(drawn))
                    faults << theme + QStringLiteral(": the device name covers the spectrum");
            }
            QCOMPARE(names, 1);
        }
        report(faults);
    }

    // Showing a record's tab gives the keyboard to its plot, wherever it was before: the
    // keys that page through a record never reach the scale field of the tool bar.
    void aRecordTabGivesTheKeyboardToItsPlot()
    {
        QTemporaryDir folder;
        QStringList records;
        for (const char* name : {"first", "second"}) {
            const QString record = folder.filePath(QString::fromLatin1(name));
            QVERIFY(QDir().mkpath(record));
            QVERIFY(RecordFixture::writeSignals(record + "/dev.edf", {"Fp1", "Fp2"}, 100, 10));
            records << RecordFixture::writeExperiment(record, {"dev.edf"});
        }
        session.window->resize(1280, 800);
        QTabWidget* tabs = session.window->tabWidget();
        const double programScale = session.model->tarvexSettings()->getVisualYScale();
        QList<PageViewRecord*> pages;
        for (const QString& record : std::as_const(records)) {
            QVERIFY(session.view->openRecordFile(record));
            pages << currentRecordPage(tabs);
            QVERIFY(pages.last());
            // The tool bar's field is where the keyboard was last.
            pages.last()->scales()->verticalRow()->findChild<QAbstractSpinBox*>()->setFocus();
        }
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
        for (PageViewRecord* page : {pages[0], pages[1], pages[0]}) {
            tabs->setCurrentWidget(page);
            settle();
            const SignalGraphic* plot = page->signalGraphics().first()->graphic();
            QCOMPARE(session.window->focusWidget(), plot);
            const float scale = page->scales()->yScale();
            QTest::keyClick(session.window->focusWidget(), Qt::Key_PageDown);
            QTest::keyClick(session.window->focusWidget(), Qt::Key_PageDown);
            QCOMPARE(page->scales()->yScale(), scale);
        }
        QCOMPARE(session.model->tarvexSettings()->getVisualYScale(), programScale);
        for (PageViewRecord* page : std::as_const(pages))
            session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void theVirtualReceiverSaysTheNextStepInEnglish()
    {
        theVirtualReceiverSaysTheNextStep({"magnifier", "\"GeneratorDevice\"", "\"Save\""});
    }

    void emptyDeviceListsSayHowInEnglish()
    {
        emptyDeviceListsGiveTheWayToTheDemoDevice(QStringLiteral("\"Virtual devices\""));
    }

    void everyPageReadsInEnglish() { report(auditEveryPage(QStringLiteral("en"))); }
    void stockDialogsReadInEnglish() { report(auditDialogs(QStringLiteral("en"))); }

    void everyPageReadsInRussian()
    {
        writeLanguage("ru_RU");
        AbstractStudioMain::InstallLanguage(AbstractStudioModel::dataFolder()
                                            + AbstractStudioSettings::FileName);
        // Qt's own dialogs speak the language too.
        QVERIFY(QCoreApplication::translate("QFileDialog", "Look in:") != "Look in:");
        QVERIFY(QCoreApplication::translate("QPlatformTheme", "Cancel") != "Cancel");
        report(auditEveryPage(QStringLiteral("ru")));
    }
    void stockDialogsReadInRussian() { report(auditDialogs(QStringLiteral("ru"))); }
    void toolRowsShowWholeInRussian()
    {
        speakRussian();
        report(toolRowsHidingTools(QStringLiteral("ru")));
    }
    void aRecordReadsInTheViewerInRussian()
    {
        speakRussian();
        report(auditRecordViewer(QStringLiteral("ru")));
    }
    // The ports-taken notice is one Russian sentence, not an English part inside one.
    void aTakenPortIsToldInRussian()
    {
        QSignalSpy told(SettingsNotices::Instance(), &SettingsNotices::reported);
        for (const bool webSocket : {false, true})
            emit session.model->server()->portUnavailable(webSocket, 9, QStringLiteral("x"));
        QCOMPARE(told.size(), 2);
        const QString http = told[0].first().toString();
        const QString ws = told[1].first().toString();
        QVERIFY2(http.contains(QString::fromUtf8("порт HTTP 9")) && !http.contains("port"),
                 qPrintable(http));
        QVERIFY2(ws.contains(QString::fromUtf8("порт WebSocket 9")) && !ws.contains("port"),
                 qPrintable(ws));
        SettingsNotices::Instance()->takePending();
    }
    void emptyDeviceListsSayHowInRussian()
    {
        emptyDeviceListsGiveTheWayToTheDemoDevice(QString::fromUtf8("«Виртуальные устройства»"));
    }

    void theVirtualReceiverSaysTheNextStepInRussian()
    {
        theVirtualReceiverSaysTheNextStep(
            {QString::fromUtf8("лупу"), QString::fromUtf8("«GeneratorDevice»"),
             QString::fromUtf8("«Сохранить»")});
    }

    void anEcgRecordReadsInRussian()
    {
        // The ECG page with a record: its index table, charts and controls filled.
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 72);
        options.duration = 120;
        const QString path = session.model->sorvikaRecordsFolder() + "pages.edf";
        QFile::remove(path + ".settings");
        QVERIFY(EcgRecord::write(path, {SyntheticEcg::make(options).samples}, 250));
        QStringList faults;
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            QVERIFY(session.view->openEcgFile(path));
            session.window->resize(1280, 800);
            faults << auditWindow(QStringLiteral("ru-%1-1280x800-ecg-record").arg(theme));
            QTabWidget* tabs = session.window->tabWidget();
            session.view->closePage(
                qobject_cast<AbstractPage*>(tabs->widget(tabs->currentIndex()))->uuid());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        report(faults);
    }

private:
    // The Russian interface, for a test that may run on its own.
    static void speakRussian()
    {
        if (LanguageContext::currentLanguage().startsWith(QLatin1String("ru")))
            return;
        writeLanguage("ru_RU");
        AbstractStudioMain::InstallLanguage(AbstractStudioModel::dataFolder()
                                            + AbstractStudioSettings::FileName);
    }

    static void writeLanguage(const char* code)
    {
        QFile file(AbstractStudioModel::dataFolder() + AbstractStudioSettings::FileName);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("<?xml version=\"1.0\"?>\n<TarvexSettings>\n<Language>") + code
                   + "</Language>\n</TarvexSettings>\n");
    }
};

TARVEX_TEST_MAIN(TestPages)
#include "tst_pages.moc"
