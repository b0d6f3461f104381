#include "support/TestMain.h"
#include "support/EcgRecord.h"
#include "support/HostedDeviceView.h"
#include "support/HttpFetch.h"
#include "support/MessageBoxCatcher.h"
#include "support/ModalDriver.h"
#include "support/RecordFixture.h"
#include "support/SyntheticEcg.h"
#include "support/TrackingRecord.h"
#include "support/VideoClips.h"
#include "support/WidgetGrab.h"

#include "TextAudit.h"

#include "app/AbstractStudioMain.h"
#include "frame/studio/AbstractMainWindow.h"
#include "widgets/menus/MenuButton.h"
#include "display/spectrum/BaseSpectrumViewerWidget.h"
#include "app/TarvexModel.h"
#include "app/TarvexSession.h"
#include "app/TarvexSettings.h"
#include "app/TarvexView.h"
#include "app/TarvexWindow.h"
#include "core/language/LanguageContext.h"
#include "core/settings/AbstractMetaDescription.h"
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
#include "live/page/AbstractGridSettings.h"
#include "live/page/PageGridViewModeWidget.h"
#include "live/page/ScrollableHBox.h"
#include "live/recording/RecorderWidget.h"
#include "viewer/graphic/OfflineSignalGraphic.h"
#include "hrv/belt/PageSorvika.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/pages/PageECG.h"
#include "hrv/viewer/ECGViewer.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "hrv/views/PoincarePlot.h"
#include "tracking/pages/PageQuendor.h"
#include "tracking/pages/PageQuendorDatabase.h"
#include "tracking/pages/QuendorWidget.h"
#include "video/network/NetworkCameraManager.h"
#include "widgets/dialogs/ConfirmDialog.h"
#include "video/codec/VideoRecorder.h"
#include "viewer/export/DataExportWidget.h"
#include "viewer/page/PageViewRecord.h"
#include "viewer/record/RecordShell.h"
#include "viewer/report/RecordSpectralExportDialog.h"
#include "widgets/layout/NScrollViewer.h"
#include "widgets/properties/BasePropertyView.h"
#include "widgets/properties/DirectJumpSlider.h"
#include "widgets/properties/FieldNote.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/theme/StyleHelper.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSplitter>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QInputDialog>
#include <QListView>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTreeWidget>
#include <QMenu>
#include <QSplashScreen>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QToolButton>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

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
        // Named as the live page names a demo device's file, marked as a lab script marks.
        if (!RecordFixture::writeSignals(folder + "GeneratorDevice.edf", {"Fz", "Cz", "Pz", "O1"},
                                         250, 20,
                                         {{2, -1, "Eyes closed"},
                                          {5, -1, "server mark message 1"},
                                          {9, -1, "Eyes open"}}))
            return {QStringLiteral("the record could not be written")};
        QStringList media;
        QString error;
        if (VideoClips::hasFfmpeg()) {
            if (!VideoClips::makeClip(folder + "video.mp4", 25, 25, QSize(160, 120), &error))
                return {QStringLiteral("the video could not be made: ") + error};
            media << QStringLiteral("video.mp4");
        }
        const QString exml =
            RecordFixture::writeExperiment(folder, {"GeneratorDevice.edf"}, media,
                                           QStringLiteral("Rest"));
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
    // and the demo device it lists, in the page's language; the other empty panels no
    // longer ask for the setting that is on.
    void theVirtualReceiverSaysTheNextStep(const QStringList& words, const QString& settingName)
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
            if (qobject_cast<GeneratorReceiver*>(manager->receiver())) {
                virtualPanel = manager;
                continue;
            }
            QCOMPARE(manager->hint()->text(), DeviceConnectionDialog::EmptyListHint());
            QVERIFY2(!manager->hint()->text().contains(settingName),
                     qPrintable(manager->hint()->text()));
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

    // A saved demo device that is not connected is grey: its panel says how to connect it,
    // and the search says before Save that Save would disconnect it. Both read whole.
    QStringList savedDevicesSayHowTheyConnectAndDisconnect(const QString& language)
    {
        StyleHelper::Instance()->selectTheme(QStringLiteral("light"));
        session.model->tarvexSettings()->setEnableVirtualDevices(true);
        const auto off = qScopeGuard(
            [this] { session.model->tarvexSettings()->setEnableVirtualDevices(false); });
        const QString uuid = session.view->openPage(PageExG::PageName);
        if (uuid.isEmpty())
            return {QStringLiteral("the live page did not open")};
        session.window->resize(1280, 800);
        settle();
        ReceiverManager* panel = nullptr;
        for (ReceiverManager* manager : session.window->findChildren<ReceiverManager*>())
            panel = qobject_cast<GeneratorReceiver*>(manager->receiver()) ? manager : panel;
        if (!panel)
            return {QStringLiteral("no panel of the virtual devices")};
        AbstractReceiver* receiver = panel->receiver();
        const QString name = QString::fromLatin1(GeneratorReceiver::GeneratorName);
        receiver->setAutoConnectableDevices({name}, false);
        panel->updateDevices();
        QStringList faults;
        if (!panel->hint()->isVisibleTo(session.window)
            || panel->hint()->text() != ReceiverManager::NotConnectedHint())
            faults << QStringLiteral("the grey device's panel reads: ") + panel->hint()->text();
        faults << auditWindow(language + QStringLiteral("-light-1280x800-grey-device"));
        {
            DeviceConnectionDialog search(receiver, session.window);
            search.show();
            settle();
            if (!search.saveNote()->isVisible() || !search.saveNote()->text().contains(name))
                faults << QStringLiteral("the search's note reads: ") + search.saveNote()->text();
            for (const QString& fault :
                 TextAudit::audit(&search, search.grab().toImage(), language))
                faults << language + QStringLiteral("-search: ") + fault;
            search.reject();
        }
        // The receiver goes with the page; the page stores the empty list from the event
        // loop, and the next page starts with no device listed.
        receiver->setAutoConnectableDevices({}, false);
        settle();
        session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return faults;
    }

    // Another window takes the front and gives it back, as a dialog or another program
    // does; the window then gives the keyboard to the widget that had it.
    void comeBackToTheFront()
    {
        QWidget other;
        other.resize(200, 100);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        other.hide();
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
    }

    // The shown record's plot has the keyboard, and two Page Downs there leave its scale.
    void pageDownTwiceInThePlot(PageViewRecord* page)
    {
        const SignalGraphic* plot = page->signalGraphics().first()->graphic();
        QTRY_COMPARE(session.window->focusWidget(), plot);
        const float scale = page->scales()->yScale();
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(session.window->focusWidget(), Qt::Key_PageDown);
        QCOMPARE(page->scales()->yScale(), scale);
    }

    // A human ECG record of that length, written fresh to the records folder under the name
    // and opened in its page; false when it could not be written or opened.
    bool openEcgRecord(const QString& name, int seconds)
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 72);
        options.duration = seconds;
        const QString path = session.model->sorvikaRecordsFolder() + name;
        QFile::remove(path + ".settings");
        return EcgRecord::write(path, {SyntheticEcg::make(options).samples}, 250)
               && session.view->openEcgFile(path);
    }

    // Every page kind, and the ECG page with a record: no tool tip or reset mark shows a
    // value as the code writes it ("QPointF(0.15,0.4)"), and in Russian no number field,
    // reset mark or table cell writes a decimal point.
    QStringList numbersAsTheLanguageWritesThem(const QString& language)
    {
        static const QRegularExpression rawType(
            QStringLiteral("\\bQ(PointF?|SizeF?|RectF?|Color|DateTime|Variant)\\("));
        // A number with one point; an address (255.255.255.255) or a date has more.
        static const QRegularExpression point(QStringLiteral("(?<![\\d.])\\d+\\.\\d+(?![\\d.])"));
        static const QRegularExpression decimals(QStringLiteral("\\d[.,](\\d+)"));
        const bool russian = language == QLatin1String("ru");
        QStringList faults;
        QTabWidget* tabs = session.window->tabWidget();
        QPushButton* mainMenu = nullptr;
        for (QPushButton* button : session.window->findChildren<QPushButton*>())
            // Named in the language the window was made in.
            if (button->toolTip() == AbstractMainWindow::tr("Main menu")
                || button->toolTip() == QStringLiteral("Main menu"))
                mainMenu = button;
        if (mainMenu)
            faults << popupFaults(QStringLiteral("main menu"), [mainMenu] { mainMenu->click(); });
        else
            faults << QStringLiteral("no main menu button");
        const auto audit = [&](const QString& name) {
            session.window->resize(1280, 800);
            settle();
            QWidget* page = tabs->currentWidget();
            for (QWidget* widget : page->findChildren<QWidget*>()) {
                const bool mark = widget->objectName() == QLatin1String("propertyDefaultButton");
                QStringList texts{widget->toolTip(), widget->accessibleName()};
                for (const QString& text : std::as_const(texts)) {
                    if (rawType.match(text).hasMatch() || (russian && mark && point.match(text).hasMatch()))
                        faults << name + QStringLiteral(": ") + text;
                }
                // A reset mark writes the default with the decimals its field shows.
                auto* view = mark ? qobject_cast<BasePropertyView*>(widget->parentWidget())
                                  : nullptr;
                for (QDoubleSpinBox* field : view ? view->findChildren<QDoubleSpinBox*>()
                                                  : QList<QDoubleSpinBox*>()) {
                    auto digits = decimals.globalMatch(widget->toolTip());
                    while (digits.hasNext()) {
                        const QRegularExpressionMatch number = digits.next();
                        if (number.captured(1).size() != field->decimals())
                            faults << name + QStringLiteral(": ") + widget->toolTip()
                                          + QStringLiteral(" beside ") + field->text();
                    }
                }
                auto* box = qobject_cast<QAbstractSpinBox*>(widget);
                if (russian && box && point.match(box->text()).hasMatch())
                    faults << name + QStringLiteral(": the field reads ") + box->text();
                auto* table = qobject_cast<QTableWidget*>(widget);
                for (int r = 0; russian && table && r < table->rowCount(); ++r) {
                    for (int c = 0; c < table->columnCount(); ++c) {
                        const QTableWidgetItem* item = table->item(r, c);
                        if (item && point.match(item->text()).hasMatch())
                            faults << name + QStringLiteral(": the cell reads ") + item->text();
                    }
                }
            }
            session.view->closePage(qobject_cast<AbstractPage*>(page)->uuid());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        const TrackingRecordKept tracked(session.model->quendorRecordsFolder());
        if (tracked.folder.isEmpty())
            return {QStringLiteral("no tracking record: ") + tracked.error};
        for (const PageDescriptor& kind : session.view->registry()) {
            if (session.view->openPage(kind.name).isEmpty())
                continue;
            chooseTrackingRecord(tabs->currentWidget());
            audit(kind.name);
        }
        if (!openEcgRecord("numbers.edf", 60))
            return faults << QStringLiteral("the ECG record did not open");
        audit(QStringLiteral("ECG record"));
        faults.removeDuplicates();
        return faults;
    }

    // What the bar draws of a tab's text: the text shortened to the room its style leaves.
    static QString drawnTabText(const QTabBar* bar, int i)
    {
        QStyleOptionTab option;
        option.initFrom(bar);
        option.rect = bar->tabRect(i);
        option.text = bar->tabText(i);
        option.icon = bar->tabIcon(i);
        option.iconSize = bar->iconSize();
        option.shape = bar->shape();
        if (const QWidget* close = bar->tabButton(i, QTabBar::RightSide))
            option.rightButtonSize = close->size();
        if (const QWidget* extra = bar->tabButton(i, QTabBar::LeftSide))
            option.leftButtonSize = extra->size();
        const QRect text = bar->style()->subElementRect(QStyle::SE_TabBarTabText, &option, bar);
        return bar->fontMetrics().elidedText(option.text, bar->elideMode(), text.width(),
                                             Qt::TextShowMnemonic);
    }

    // A tracking record in the database's folder for as long as it lives; its folder is
    // empty, with the reason, when it could not be written.
    struct TrackingRecordKept
    {
        QString folder;
        QString error;
        explicit TrackingRecordKept(const QString& records)
            : folder(records + QStringLiteral("2024.06.02-12.00.00/"))
        {
            TrackingRecord::Options options;
            options.subject = QStringLiteral("animal 7");
            if (!TrackingRecord::write(folder, options, &error))
                folder.clear();
        }
        ~TrackingRecordKept()
        {
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        }
    };

    // On the tracking database, the first record chosen, as a click does: its statistics
    // and its player shown. False on any other page.
    static bool chooseTrackingRecord(QWidget* page)
    {
        if (!qobject_cast<PageQuendorDatabase*>(page))
            return false;
        auto* tree = page->findChild<QTreeWidget*>();
        if (!tree
            || !QTest::qWaitFor([tree] { return tree->topLevelItemCount() > 0; },
                                TestWaitGuardMs))
            return false;
        tree->setCurrentItem(tree->topLevelItem(0));
        tree->topLevelItem(0)->setSelected(true);
        settle();
        return true;
    }

    // The number field of a setting on the page in front, shown: its tab made current.
    QAbstractSpinBox* settingField(const QString& property, int box = 0)
    {
        QWidget* page = session.window->tabWidget()->currentWidget();
        for (BasePropertyView* view : page->findChildren<BasePropertyView*>()) {
            if (!view->getDescription() || view->getDescription()->name != property)
                continue;
            for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
                for (int i = 0; i < tabs->count(); ++i) {
                    if (tabs->widget(i)->isAncestorOf(view))
                        tabs->setCurrentIndex(i);
                }
            }
            settle();
            return view->findChildren<QAbstractSpinBox*>().value(box);
        }
        return nullptr;
    }

    // Where a number typed into a field lands: what it reads there, and the signal that
    // tells it was taken (whose first argument names the key, when a key is given).
    struct Landing
    {
        QObject* sender = nullptr;
        QMetaMethod taken;
        QString key;
        std::function<double()> read;

        static Landing ofSetting(AbstractMetaDescription* setting, int box)
        {
            return {setting, QMetaMethod::fromSignal(&AbstractMetaDescription::valueChanged),
                    QString(), [setting, box] {
                        const QVariant value = setting->getValue();
                        if (value.typeId() == QMetaType::QPointF)
                            return box == 0 ? value.toPointF().x() : value.toPointF().y();
                        return value.toDouble();
                    }};
        }
        static Landing ofProperty(AbstractSettings* settings, const QString& key)
        {
            return {settings, QMetaMethod::fromSignal(&AbstractSettings::propertyChanged), key,
                    [settings, key] { return settings->getValue(key).toDouble(); }};
        }
        // A value the user types for one task, which the field itself holds.
        static Landing ofField(QSpinBox* field)
        {
            return {field, QMetaMethod::fromSignal(&QSpinBox::valueChanged), QString(),
                    [field] { return double(field->value()); }};
        }
    };

    // Types the text into the field the way a user does and finishes it with the key (Enter,
    // or Tab in a dialog, whose Enter would press its button). What the field feeds is then
    // the number typed, taken once, or, when it does not fit the field, what it was, with
    // the reason told beside the field and naming the limits the field takes; never a
    // number on the way ("0" of "0.5") nor one rewritten ("25" of "2.5"). A number typed
    // onto the other bound of a pair is refused. Done with the field, Page Down, Page Up
    // and the wheel change nothing.
    static QStringList typeInto(QAbstractSpinBox* field, const Landing& landing,
                                const QString& typed, const QString& where,
                                Qt::Key done = Qt::Key_Return, bool ontoNeighbour = false)
    {
        const double before = landing.read();
        const QString point = field->locale().decimalPoint();
        const QString shown = QString(typed).replace(QLatin1Char('.'), point)
                                  .replace(QLatin1Char(','), point);
        const double number = QString(typed).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
        const qsizetype decimalsTyped =
            shown.contains(point) ? shown.size() - shown.indexOf(point) - 1 : 0;
        const double minimum = field->property("minimum").toDouble();
        const double maximum = field->property("maximum").toDouble();
        const bool inRange = number >= minimum && number <= maximum;
        const bool fits = inRange && decimalsTyped <= field->property("decimals").toInt();
        QSignalSpy changes(landing.sender, landing.taken);
        const auto taken = [&changes, &landing] {
            return std::count_if(changes.cbegin(), changes.cend(), [&landing](const auto& args) {
                return landing.key.isEmpty() || args.value(0).toString() == landing.key;
            });
        };
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QCoreApplication::sendPostedEvents();
        QStringList faults;
        const QString name = where + QStringLiteral(" \"") + typed + QStringLiteral("\": ");
        if (!field->hasFocus())
            return faults << name + QStringLiteral("the field did not take the keyboard");
        if (taken() != 0)
            faults << name + QStringLiteral("taken while typed, as ") + QString::number(landing.read());
        if (ontoNeighbour && fits)
            faults << name + QStringLiteral("the field takes the other bound of its pair");
        QTest::keyClick(field, done);
        QCoreApplication::sendPostedEvents();
        const double expected = fits ? number : before;
        if (std::abs(landing.read() - expected) > 1e-9)
            faults << name + QStringLiteral("taken as %1, not %2").arg(landing.read()).arg(expected);
        else if (taken() > (fits && number != before ? 1 : 0))
            faults << name + QStringLiteral("taken %1 times").arg(taken());
        if (!fits) {
            const QString reason = field->accessibleDescription();
            if (!reason.contains(shown))
                faults << name + QStringLiteral("refused without its reason, which reads \"")
                              + reason + QLatin1Char('"');
            const int decimals = field->property("decimals").toInt();
            for (const double limit : {minimum, maximum}) {
                const QString limitText = field->locale().toString(limit, 'f', decimals);
                if (!inRange && !reason.contains(limitText))
                    faults << name + QStringLiteral("the reason does not name the limit %1: %2")
                                  .arg(limitText, reason);
            }
            faults << reasonBesideTheField(field, name);
        }
        // Done with it: the keys and the wheel that scroll a page pass the field by.
        const double settled = landing.read();
        const qsizetype takenBefore = taken();
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageUp}) {
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : field, key);
        }
        QWheelEvent wheel(QPointF(5, 5), field->mapToGlobal(QPointF(5, 5)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                          false);
        QApplication::sendEvent(field, &wheel);
        QCoreApplication::sendPostedEvents();
        if (std::abs(landing.read() - settled) > 1e-9 || taken() != takenBefore)
            faults << name + QStringLiteral("Page Down, Page Up or the wheel after it changed "
                                            "it to %1")
                          .arg(landing.read());
        return faults;
    }

    // The reason of a refusal shows beside the field, inside the field's window.
    static QStringList reasonBesideTheField(QAbstractSpinBox* field, const QString& name)
    {
        NumberEntry* entry = NumberEntry::of(field);
        const FieldNote* note = entry ? entry->note() : nullptr;
        if (!note || !note->isVisible())
            return {name + QStringLiteral("the reason shows nowhere in the window")};
        QWidget* window = field->window();
        const QRect place(note->mapTo(window, QPoint(0, 0)), note->size());
        const QRect box(field->mapTo(window, QPoint(0, 0)), field->size());
        const int gap = std::min(std::abs(place.top() - box.bottom()),
                                 std::abs(box.top() - place.bottom()));
        if (!window->rect().contains(place) || place.intersects(box) || gap > 12)
            return {name + QStringLiteral("the reason shows at %1,%2 %3x%4, not beside the field")
                               .arg(place.x())
                               .arg(place.y())
                               .arg(place.width())
                               .arg(place.height())};
        if (note->text() != field->accessibleDescription())
            return {name + QStringLiteral("the note reads \"%1\" and the description \"%2\"")
                               .arg(note->text(), field->accessibleDescription())};
        return {};
    }

    // Esc after typing a number that fits: nothing is taken, neither at once nor after
    // the pause that takes a number left in the field, and the field shows what it fed.
    static QStringList escapeAfterTyping(QAbstractSpinBox* field, const Landing& landing,
                                         const QString& where)
    {
        const double before = landing.read();
        const int decimals = field->property("decimals").toInt();
        const double minimum = field->property("minimum").toDouble();
        const double maximum = field->property("maximum").toDouble();
        const double number = std::abs(before - minimum) > 1e-9 ? minimum : maximum;
        const QString typed = QString::number(number, 'f', decimals);
        QSignalSpy changes(landing.sender, landing.taken);
        const int pause = NumberEntry::pauseMs();
        NumberEntry::setPauseMs(50);
        // A number refused before is left behind, as a user leaves it by going elsewhere.
        field->clearFocus();
        QCoreApplication::sendPostedEvents();
        const QString shownBefore = field->text();
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Escape);
        NumberEntry::setPauseMs(pause);
        // A pause as long as the one that takes a number, begun after the Esc, runs out
        // after it.
        QTimer pauseAfter;
        pauseAfter.setSingleShot(true);
        QSignalSpy ranOut(&pauseAfter, &QTimer::timeout);
        pauseAfter.start(50);
        ranOut.wait(TestWaitGuardMs);
        QCoreApplication::sendPostedEvents();
        const QString name = where + QStringLiteral(" \"") + typed + QStringLiteral("\" and Esc: ");
        QStringList faults;
        if (!field->isVisible())
            return faults << name + QStringLiteral("its window closed");
        if (std::abs(landing.read() - before) > 1e-9
            || std::any_of(changes.cbegin(), changes.cend(), [&landing](const auto& args) {
                   return landing.key.isEmpty() || args.value(0).toString() == landing.key;
               }))
            faults << name + QStringLiteral("taken as %1").arg(landing.read());
        if (field->text() != shownBefore)
            faults << name + QStringLiteral("the field reads %1, not %2")
                                 .arg(field->text(), shownBefore);
        return faults;
    }

    // The numbers just inside and just outside the field's limits, and one within them
    // with a decimal more than it keeps; written with a point.
    static QStringList rangeTexts(const QAbstractSpinBox* field)
    {
        const int decimals = field->property("decimals").toInt();
        const double unit = std::pow(10.0, -decimals);
        const double minimum = field->property("minimum").toDouble();
        const double maximum = field->property("maximum").toDouble();
        QStringList texts;
        for (const double number : {minimum, maximum, minimum - unit, maximum + unit}) {
            if (std::abs(number) < 1e9)
                texts << QString::number(number, 'f', decimals);
        }
        const double within = std::round((minimum + maximum) / 2 / unit) * unit + unit / 2;
        if (decimals > 0 && within < maximum)
            texts << QString::number(within, 'f', decimals + 1);
        return texts;
    }

    // The window in front, with the keyboard. The platform may still call a window active
    // whose keyboard went with a window of its own that closed; another window taking the
    // front and giving it back hands the keyboard back, as under a window manager.
    static bool toTheFront(QWidget* window)
    {
        if (QApplication::activeWindow() == window)
            return true;
        QWidget other;
        other.resize(200, 100);
        other.show();
        other.activateWindow();
        if (!QTest::qWaitFor([&other] { return QApplication::activeWindow() == &other; },
                             TestWaitGuardMs))
            return false;
        other.hide();
        window->activateWindow();
        return QTest::qWaitFor([window] { return QApplication::activeWindow() == window; },
                               TestWaitGuardMs);
    }

    // Each typed text into the field, what it fed put back after each: the texts every
    // field gets, those at its limits, the other bound of a pair when it has one, and Esc
    // after typing.
    static QStringList typeEach(QAbstractSpinBox* field, const Landing& landing,
                                const std::function<void()>& putBack, const QString& where,
                                Qt::Key done = Qt::Key_Return,
                                const std::function<double()>& neighbour = {})
    {
        // Whole, fractional with either sign, and out of the limits of every field here.
        static const QStringList typed{"0.5", "0,5", "2.5", "7.5", "0.2", "0,25", "20", "-5"};
        if (!field || !field->isVisible())
            return {where + QStringLiteral(" is not shown")};
        // The keyboard goes to the window in front (a dialog comes here once it is).
        if (!toTheFront(field->window()))
            return {where + QStringLiteral(": its window did not come to the front")};
        QStringList faults;
        const auto each = [&](const QString& text, bool ontoNeighbour) {
            faults << typeInto(field, landing, text, where, done, ontoNeighbour);
            putBack();
            QCoreApplication::sendPostedEvents();
        };
        for (const QString& text : typed)
            each(text, false);
        for (const QString& text : rangeTexts(field))
            each(text, false);
        if (neighbour)
            each(QString::number(neighbour(), 'f', field->property("decimals").toInt()), true);
        faults << escapeAfterTyping(field, landing, where);
        putBack();
        QCoreApplication::sendPostedEvents();
        return faults;
    }

    // The settings fields and the scale fields of the issue's cases, the ECG viewer's
    // fields and the record viewer's dialogs, in the interface language in use.
    QStringList typedNumbersAsSaved(const QString& language)
    {
        const int pause = NumberEntry::pauseMs();
        const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
        // The keys come faster than any pause; the commit is the user's Enter.
        NumberEntry::setPauseMs(600000);
        session.window->resize(1280, 800);
        session.window->activateWindow();
        QStringList faults;
        if (!QTest::qWaitForWindowActive(session.window))
            return faults << QStringLiteral("the window did not come to the front");
        QTabWidget* tabs = session.window->tabWidget();
        const QString settingsPage = session.view->openPage(QStringLiteral("PageSettings"));
        for (const auto& [property, box] : {std::pair<QString, int>{"ECG_HPF", 0},
                                            std::pair<QString, int>{"HumanHF", 0},
                                            std::pair<QString, int>{"HumanHF", 1}}) {
            QAbstractSpinBox* field = settingField(property, box);
            if (!field) {
                faults << property + QStringLiteral(" has no field");
                continue;
            }
            auto* view = qobject_cast<BasePropertyView*>(field->parentWidget());
            for (QWidget* w = field; !view && w; w = w->parentWidget())
                view = qobject_cast<BasePropertyView*>(w);
            AbstractMetaDescription* setting = view->getDescription();
            const QVariant kept = setting->getValue();
            // A band's bound, typed onto the other bound, would leave it no width.
            std::function<double()> neighbour;
            if (kept.typeId() == QMetaType::QPointF)
                neighbour = Landing::ofSetting(setting, 1 - box).read;
            faults << typeEach(field, Landing::ofSetting(setting, box),
                               [setting, kept] { setting->setValue(kept); },
                               language + QStringLiteral(" settings ") + property, Qt::Key_Return,
                               neighbour);
        }
        session.view->closePage(settingsPage);
        const QString live = session.view->openPage(PageExG::PageName);
        settle();
        QWidget* page = tabs->currentWidget();
        int scales = 0;
        for (SignalScaleWidget* bar : page->findChildren<SignalScaleWidget*>()) {
            for (BasePropertyView* view : bar->findChildren<BasePropertyView*>()) {
                QAbstractSpinBox* field = view->findChild<QAbstractSpinBox*>();
                if (!field || !field->isVisible())
                    continue;
                ++scales;
                AbstractMetaDescription* setting = view->getDescription();
                const QVariant kept = setting->getValue();
                faults << typeEach(field, Landing::ofSetting(setting, 0),
                                   [setting, kept] { setting->setValue(kept); },
                                   language + QStringLiteral(" scale ") + setting->name);
            }
        }
        if (scales == 0)
            faults << QStringLiteral("the live page shows no scale field");
        session.view->closePage(live);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        faults << typedIntoTheEcgViewer(language) << typedIntoTheRecordDialogs(language);
        return faults;
    }

    // The ECG viewer's scales and Poincare limits, saved program-wide, and the first RR
    // interval of its window, which moves the record's analysis.
    QStringList typedIntoTheEcgViewer(const QString& language)
    {
        // Long enough for the window of intervals to start further in than 20.
        if (!openEcgRecord("typed.edf", 360))
            return {QStringLiteral("the ECG record did not open")};
        auto* page = qobject_cast<PageECG*>(session.window->tabWidget()->currentWidget());
        if (!page)
            return {QStringLiteral("the ECG record opened no ECG page")};
        settle();
        ECGViewer* viewer = page->viewer()->viewer();
        AbstractSettings* settings = session.model->tarvexSettings();
        const auto keep = [settings](const QString& key) {
            return [settings, key, kept = settings->getValue(key)] {
                settings->setValue(key, kept);
            };
        };
        const QString where = language + QStringLiteral(" ECG viewer ");
        QStringList faults;
        for (const auto& [field, key] : {std::pair<QSpinBox*, QString>{viewer->timeScaleBox(),
                                                                       "ECGxMMPerSecond"},
                                         {viewer->amplitudeScaleBox(), "ECGyUVPerMM"}})
            faults << typeEach(field, Landing::ofProperty(settings, key), keep(key), where + key);
        auto* poincare = viewer->findChild<PoincarePlot*>();
        if (!poincare)
            return faults << QStringLiteral("the ECG viewer shows no Poincare plot");
        poincare->setAutoScale(false);
        settle();
        for (const auto& [field, key, other] :
             {std::tuple<QDoubleSpinBox*, QString, QString>{poincare->minBpmBox(),
                                                            "PoincareMinBpm", "PoincareMaxBpm"},
              {poincare->maxBpmBox(), "PoincareMaxBpm", "PoincareMinBpm"}}) {
            // The other limit comes back too: a limit typed past it moves it.
            const auto putBack = [settings, minimum = keep("PoincareMinBpm"),
                                  maximum = keep("PoincareMaxBpm")] {
                minimum();
                maximum();
            };
            faults << typeEach(field, Landing::ofProperty(settings, key), putBack, where + key,
                               Qt::Key_Return, Landing::ofProperty(settings, other).read);
        }
        QSpinBox* start = viewer->rrStartBox();
        Landing window = Landing::ofField(start);
        window.read = [viewer] { return double(viewer->experiment()->segmentStart() + 1); };
        faults << typeEach(start, window, [start] { start->setValue(1); },
                           where + QStringLiteral("first RR interval"));
        session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return faults;
    }

    // The export dialog's sampling rate, the report dialog's time constant and the number
    // settings of the spectral report, left with Tab: Enter in a dialog presses its button.
    // Then a number the field refuses and at once the dialog's action: it stops, with the
    // reason beside the field; tried again, it goes on with the number the field shows.
    QStringList typedIntoTheRecordDialogs(const QString& language)
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("GeneratorDevice.edf");
        if (!RecordFixture::writeSignals(file, {"Fp1", "Fp2"}, 100, 20,
                                         {{5, -1, "Eyes closed"}, {12, -1, "Eyes open"}})
            || !session.view->openRecordFile(
                RecordFixture::writeExperiment(folder.path(), {"GeneratorDevice.edf"})))
            return {QStringLiteral("the record did not open")};
        PageViewRecord* page = currentRecordPage(session.window->tabWidget());
        int asked = 0;
        RecordShell::setSaveChooser([&asked](QWidget*, RecordShell::SaveRequest&) {
            ++asked;
            return QString();
        });
        RecordShell::setRevealer([](RecordShell::Reveal, const QString&) {});
        const auto unhook = qScopeGuard([] {
            RecordShell::setSaveChooser({});
            RecordShell::setRevealer({});
        });
        QStringList faults;
        for (const QString& dialog :
             {QStringLiteral("export"), QStringLiteral("report"), QStringLiteral("spectral")}) {
            bool seen = false;
            const QString where = language + QLatin1Char(' ') + dialog + QStringLiteral(" dialog");
            driveModal<QDialog>(
                [&](QDialog* shown) {
                    // The keys go to the dialog once it is in front.
                    if (QApplication::activeWindow() != shown)
                        return false;
                    seen = true;
                    auto* exporter = shown->findChild<DataExportWidget*>();
                    auto* spectral = qobject_cast<RecordSpectralExportDialog*>(shown);
                    QAbstractSpinBox* field = nullptr;
                    QPushButton* action = nullptr;
                    Landing landing;
                    std::function<void()> putBack;
                    std::function<bool()> ran;
                    if (exporter) {
                        QSpinBox* rate = exporter->rateControl();
                        field = rate;
                        action = exporter->exportControl();
                        landing = Landing::ofField(rate);
                        putBack = [rate, kept = rate->value()] { rate->setValue(kept); };
                        const QString target = exporter->exportPath();
                        QDir().mkpath(QFileInfo(target).absolutePath());
                        QFile::remove(target);
                        ran = [target] { return QFileInfo::exists(target); };
                    } else if (spectral) {
                        for (BasePropertyView* view : spectral->findChildren<BasePropertyView*>()) {
                            auto* box = view->findChild<QAbstractSpinBox*>();
                            if (!field && box && box->isVisible()) {
                                field = box;
                                AbstractMetaDescription* setting = view->getDescription();
                                landing = Landing::ofSetting(setting, 0);
                                putBack = [setting, kept = setting->getValue()] {
                                    setting->setValue(kept);
                                };
                            }
                        }
                        action = spectral->createControl();
                        ran = [&asked, before = asked] { return asked > before; };
                    } else {
                        QSpinBox* constant = shown->findChild<QSpinBox*>();
                        field = constant;
                        action = shown->findChild<QPushButton*>();
                        if (constant) {
                            landing = Landing::ofField(constant);
                            putBack = [constant, kept = constant->value()] {
                                constant->setValue(kept);
                            };
                        }
                        ran = [&asked, before = asked] { return asked > before; };
                    }
                    if (!field || !action) {
                        faults << where + QStringLiteral(" has no number field or no action");
                        shown->reject();
                        return true;
                    }
                    faults << typeEach(field, landing, putBack, where, Qt::Key_Tab);
                    faults << actionAfterARefusal(field, action, landing, ran, where);
                    if (exporter)
                        faults << tableRate(exporter->exportPath(), landing.read(), where);
                    shown->reject();
                    return true;
                },
                TestWaitGuardMs);
            if (dialog == "export")
                page->exportData();
            else if (dialog == "report")
                page->generateReport();
            else
                page->exportSpectralReport();
            if (!seen)
                faults << where + QStringLiteral(" was not seen");
        }
        session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return faults;
    }

    // The table written is at the rate: its second row is one sample period after the first.
    static QStringList tableRate(const QString& path, double rate, const QString& where)
    {
        QFile table(path);
        if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
            return {where + QStringLiteral(": no table was written")};
        const QList<QByteArray> lines = table.readAll().split('\n');
        const QByteArray second = lines.value(2).split(';').value(0);
        if (second.toInt() != int(1000.0 / rate))
            return {where + QStringLiteral(": the table's second row is at %1 ms, not at %2 Hz")
                                .arg(QString::fromLatin1(second))
                                .arg(rate)};
        return {};
    }

    // A number past the field's limits, then at once a click on the window's action: it does
    // not run and the window stays, the reason shows beside the field and the keyboard is
    // back in it. A second click runs the action with the number the field shows.
    static QStringList actionAfterARefusal(QAbstractSpinBox* field, QPushButton* action,
                                           const Landing& landing,
                                           const std::function<bool()>& ran,
                                           const QString& where)
    {
        const int decimals = field->property("decimals").toInt();
        const QString typed = QString::number(
            field->property("maximum").toDouble() + std::pow(10.0, -decimals), 'f', decimals);
        const double shown = landing.read();
        const QString name = where + QStringLiteral(" \"") + typed + QStringLiteral("\", then ")
                             + action->text() + QStringLiteral(": ");
        QWidget* window = field->window();
        if (!action->isEnabled())
            return {name + QStringLiteral("the action is not enabled")};
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::mouseClick(action, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
        QStringList faults;
        if (ran())
            return faults << name + QStringLiteral("the action ran");
        if (!window->isVisible())
            return faults << name + QStringLiteral("the window closed");
        faults << reasonBesideTheField(field, name);
        if (!field->hasFocus())
            faults << name + QStringLiteral("the keyboard is not back in the field");
        QTest::mouseClick(action, Qt::LeftButton);
        QCoreApplication::sendPostedEvents();
        if (!ran())
            faults << name + QStringLiteral("a second click did not run the action");
        if (std::abs(landing.read() - shown) > 1e-9)
            faults << name + QStringLiteral("the action ran with %1, not the %2 shown")
                                 .arg(landing.read())
                                 .arg(shown);
        return faults;
    }

    // What the program keeps of its settings: every settings file in the data folder and
    // beside the records in it.
    static QMap<QString, QByteArray> savedSettings()
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(AbstractStudioModel::dataFolder(),
                        {"*.xml", "*.settings", "*.json", "*.ini"}, QDir::Files,
                        QDirIterator::Subdirectories);
        // Peers heard on the network are written down as they are heard, keys or not.
        static const QRegularExpression heard(
            QStringLiteral("<FoundClientsStr>.*</FoundClientsStr>"),
            QRegularExpression::DotMatchesEverythingOption
                | QRegularExpression::InvertedGreedinessOption);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.size() < 4 * 1024 * 1024 && file.open(QIODevice::ReadOnly))
                files.insert(it.filePath(),
                             QString::fromUtf8(file.readAll()).remove(heard).toUtf8());
        }
        return files;
    }

    // The wheel over the fields the user has not picked, then Page Down, Page Up and the
    // arrows where the keyboard is: no saved setting changes.
    QStringList strayKeysChangeNothing(const QString& where)
    {
        settle();
        const QMap<QString, QByteArray> before = savedSettings();
        QStringList faults;
        // As when the page is scrolled past them.
        for (QWidget* control : session.window->tabWidget()->currentWidget()->findChildren<QWidget*>()) {
            const bool field = qobject_cast<QAbstractSpinBox*>(control)
                               || qobject_cast<QComboBox*>(control)
                               || (qobject_cast<QAbstractSlider*>(control)
                                   && !qobject_cast<QScrollBar*>(control));
            if (!field || !control->isVisible() || control->hasFocus())
                continue;
            for (const int delta : {-120, -120, 120}) {
                QWheelEvent wheel(QPointF(5, 5), control->mapToGlobal(QPointF(5, 5)), QPoint(),
                                  QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QApplication::sendEvent(control, &wheel);
            }
        }
        for (const Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Up,
                                  Qt::Key_Right, Qt::Key_Left, Qt::Key_PageUp}) {
            QWidget* focused = session.window->focusWidget();
            if (!focused)
                focused = session.window;
            if (qobject_cast<QAbstractSpinBox*>(focused) || qobject_cast<QComboBox*>(focused)
                || qobject_cast<QAbstractSlider*>(focused))
                faults << where + QStringLiteral(": the keyboard is in a ")
                              + focused->metaObject()->className() + QStringLiteral(" named ")
                              + focused->accessibleName();
            QTest::keyClick(focused, key);
        }
        settle();
        const QMap<QString, QByteArray> after = savedSettings();
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (before.value(it.key()) != it.value())
                faults << where + QStringLiteral(": the keys or the wheel changed ") + it.key();
        }
        faults.removeDuplicates();
        return faults;
    }

    static PageViewRecord* currentRecordPage(QTabWidget* tabs)
    {
        return qobject_cast<PageViewRecord*>(tabs->currentWidget());
    }

    // Each tab of the bar made current in turn, as a click on it does; the bar's tab is
    // current again after.
    static QStringList tabsRead(QTabBar* bar, const QString& where)
    {
        QStringList faults;
        const int current = bar->currentIndex();
        for (int i = 0; i < bar->count(); ++i) {
            bar->setCurrentIndex(i);
            settle();
            QRegion arrows;
            for (QToolButton* arrow : bar->findChildren<QToolButton*>()) {
                if (!arrow->isVisible())
                    continue;
                arrows += arrow->geometry();
                if (!showsAMark(arrow->grab().toImage()))
                    faults << where + QStringLiteral(": a scroll arrow of the tabs is blank");
            }
            const QString text = bar->tabText(i);
            const QRect tab = bar->tabRect(i);
            if (!bar->rect().contains(tab) || arrows.intersects(tab))
                faults << where + QStringLiteral(": the tab %1 shows in part").arg(text);
            const QString drawn = drawnTabText(bar, i);
            if (drawn != text && !drawn.startsWith(text.left(4)))
                faults << where + QStringLiteral(": the tab %1 reads %2").arg(text, drawn);
        }
        bar->setCurrentIndex(current);
        return faults;
    }

    // The picture holds a mark apart from its ground: a dozen pixels far from its most
    // common colour.
    static bool showsAMark(const QImage& picture)
    {
        const QHash<QRgb, int> counts = TextAudit::colourCounts(picture, picture.rect());
        const QRgb ground = TextAudit::commonestColour(counts);
        int marked = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            const int distance = std::abs(qRed(it.key()) - qRed(ground))
                                 + std::abs(qGreen(it.key()) - qGreen(ground))
                                 + std::abs(qBlue(it.key()) - qBlue(ground));
            if (distance > 120)
                marked += it.value();
        }
        return marked >= 12;
    }

    // The live page at both window sizes: the record button and the title field keep their
    // place in the window while what surrounds them comes and goes (a device connected, the
    // record's time past an hour, the notice of lost video frames shown and gone), and the
    // notice reads whole, its numbers written as the language writes them.
    QStringList noticesMoveNoControlOnTheLivePage(const QString& language)
    {
        session.model->tarvexSettings()->setEnableVirtualDevices(true);
        const auto virtualOff = qScopeGuard(
            [this] { session.model->tarvexSettings()->setEnableVirtualDevices(false); });
        const QString uuid = session.view->openPage(PageExG::PageName);
        auto* page = qobject_cast<PageExG*>(session.window->tabWidget()->currentWidget());
        if (!page || !page->recordToggle())
            return {QStringLiteral("the live page did not open")};
        const auto close = qScopeGuard([this, uuid] {
            session.view->closePage(uuid);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        RecorderWidget* recorder = page->recordToggle();
        qint64 now = 1'000'000;
        recorder->setClock([&now] { return now; });
        const auto unclock = qScopeGuard([recorder] { recorder->setClock({}); });
        ReceiverManager* demo = nullptr;
        for (ReceiverManager* manager : page->findChildren<ReceiverManager*>())
            demo = qobject_cast<GeneratorReceiver*>(manager->receiver()) ? manager : demo;
        if (!demo)
            return {QStringLiteral("the live page has no virtual devices")};
        const QString lost = VideoRecorder::droppedFramesText(81, 325);
        QLabel* notice = recorder->droppedFramesLabel();
        QStringList faults;
        const auto place = [this](QWidget* widget) {
            return QRect(widget->mapTo(session.window, QPoint(0, 0)), widget->size());
        };
        for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
            session.window->resize(size);
            settle();
            const QString where = QStringLiteral("%1 %2x%3 ").arg(language)
                                      .arg(size.width())
                                      .arg(size.height());
            const QRect button = place(recorder->recordButton());
            const QRect title = place(page->experimentTitleEdit());
            const auto check = [&](const QString& state) {
                settle();
                if (place(recorder->recordButton()) != button)
                    faults << where + state + QStringLiteral(": the record button moved from "
                                                             "%1,%2 to %3,%4")
                                                  .arg(button.x())
                                                  .arg(button.y())
                                                  .arg(place(recorder->recordButton()).x())
                                                  .arg(place(recorder->recordButton()).y());
                if (place(page->experimentTitleEdit()) != title)
                    faults << where + state + QStringLiteral(": the title field moved");
            };
            demo->receiver()->setAutoConnectableDevices(
                {QString::fromLatin1(GeneratorReceiver::GeneratorName)}, true);
            if (!QTest::qWaitFor([demo] { return !demo->buttons().isEmpty(); }, TestWaitGuardMs))
                faults << where + QStringLiteral("the demo device did not connect");
            check(QStringLiteral("a device connected"));
            recorder->start(true, false);
            check(QStringLiteral("recording"));
            recorder->setDroppedFrames(81, 325);
            check(QStringLiteral("frames lost"));
            session.window->grab().toImage().save(WidgetGrab::path(
                QStringLiteral("%1-%2x%3-live-frames-lost").arg(language)
                    .arg(size.width())
                    .arg(size.height())));
            if (!notice->isVisible() || notice->text() != lost
                || notice->heightForWidth(notice->width()) > notice->height())
                faults << where + QStringLiteral("the notice shows \"%1\" in %2x%3, not \"%4\"")
                                      .arg(notice->isVisible() ? notice->text() : QString())
                                      .arg(notice->width())
                                      .arg(notice->height())
                                      .arg(lost);
            now += 3725 * 1000;
            if (!QTest::qWaitFor([recorder] {
                    return recorder->recordButton()->text() == QLatin1String("01:02:05");
                }, TestWaitGuardMs))
                faults << QStringLiteral("the timer never showed 01:02:05 past an hour");
            check(QStringLiteral("past an hour"));
            recorder->start(false, false);
            check(QStringLiteral("stopped with the notice"));
            recorder->start(true, false);
            check(QStringLiteral("the notice gone"));
            recorder->start(false, false);
            demo->receiver()->setAutoConnectableDevices({}, true);
            if (!QTest::qWaitFor([demo] { return demo->buttons().isEmpty(); }, TestWaitGuardMs))
                faults << QStringLiteral("the device's button stayed after it was gone");
            check(QStringLiteral("the device gone"));
        }
        return faults;
    }

    // The dialogs of the live page, the camera manager and a message box of the program:
    // each titled and named, among the windows of the application where a screen reader
    // looks for them, and every control in it named in words.
    QStringList unnamedControlsOfEveryDialog()
    {
        QStringList faults;
        const auto audit = [&faults](const QString& name, QWidget* window) {
            settle();
            for (const QString& fault : TextAudit::unnamedControls(window))
                faults << name + QStringLiteral(": ") + fault;
            if (window->windowTitle().trimmed().isEmpty())
                faults << name + QStringLiteral(" has no title");
            QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(window);
            if (!application || !face || application->indexOfChild(face) < 0)
                faults << name + QStringLiteral(" is not among the application's windows");
            else if (face->text(QAccessible::Name).trimmed().isEmpty())
                faults << name + QStringLiteral(" has no name");
        };
        const auto shown = [&audit](const QString& name, bool& seen) {
            return [&audit, name, &seen](QDialog* dialog) {
                if (QApplication::activeWindow() != dialog)
                    return false;
                audit(name, dialog);
                seen = true;
                dialog->reject();
                return true;
            };
        };

        session.model->tarvexSettings()->setEnableVirtualDevices(true);
        const auto virtualOff = qScopeGuard(
            [this] { session.model->tarvexSettings()->setEnableVirtualDevices(false); });
        const QString uuid = session.view->openPage(PageExG::PageName);
        session.window->resize(1280, 800);
        settle();
        ReceiverManager* demo = nullptr;
        for (ReceiverManager* manager : session.window->findChildren<ReceiverManager*>())
            demo = qobject_cast<GeneratorReceiver*>(manager->receiver()) ? manager : demo;
        if (!demo) {
            session.view->closePage(uuid);
            return {QStringLiteral("the live page has no virtual devices")};
        }
        const std::unique_ptr<QMenu> menu(demo->buildMenu());
        QAction* configure = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->text() == QCoreApplication::translate("Generic", "Configuration"))
                configure = action;
        }
        bool seen = false;
        if (configure) {
            driveModal<QDialog>(shown(QStringLiteral("virtual devices' configuration"), seen),
                                TestWaitGuardMs);
            configure->trigger();
        }
        if (!seen)
            faults << QStringLiteral("the virtual devices' configuration was not seen");
        QPushButton* search = nullptr;
        for (QPushButton* button : demo->findChildren<QPushButton*>()) {
            if (button->toolTip() == ReceiverManager::tr("Search and assign devices"))
                search = button;
        }
        if (search) {
            search->click();
            if (QTest::qWaitFor([demo] { return demo->findChild<DeviceConnectionDialog*>(); },
                                TestWaitGuardMs)) {
                auto* dialog = demo->findChild<DeviceConnectionDialog*>();
                // Audited whether or not it became active: an inactive dialog is audited too.
                (void)QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; },
                                      TestWaitGuardMs);
                audit(QStringLiteral("device search"), dialog);
                dialog->reject();
            } else {
                faults << QStringLiteral("the device search did not open");
            }
        } else {
            faults << QStringLiteral("the virtual devices have no search button");
        }
        session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        seen = false;
        driveModal<ConfirmDialog>(shown(QStringLiteral("network camera manager"), seen),
                                  TestWaitGuardMs);
        NetworkCameraManager::ShowDialog();
        if (!QTest::qWaitFor([&seen] { return seen; }, TestWaitGuardMs))
            faults << QStringLiteral("the network camera manager was not seen");

        seen = false;
        driveModal<QMessageBox>(
            [&](QMessageBox* box) {
                if (QApplication::activeWindow() != box)
                    return false;
                audit(QStringLiteral("message box"), box);
                seen = true;
                box->done(0);
                return true;
            },
            TestWaitGuardMs);
        AppHelper::warningMessage(QStringLiteral("The folder could not be shown."));
        if (!seen)
            faults << QStringLiteral("the message box was not seen");
        return faults;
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
        QTRY_VERIFY_WITH_TIMEOUT(session.window->isMaximized(), TestWaitGuardMs);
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
        // A shortened tab keeps a readable start ("Setti…ings", never "S…s").
        settle();
        for (int i = 0; i < tabs->count(); ++i) {
            const QString text = tabs->tabText(i);
            const QString shown = drawnTabText(tabs->tabBar(), i);
            if (shown != text && !shown.startsWith(text.left(4)))
                faults << QStringLiteral("the tab %1 reads %2").arg(text, shown);
        }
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

    // Every page kind open at once at the smaller screen, in both themes: each tab of the
    // window's bar and of the pages' own tab bars, brought into sight as a click on it does,
    // lies whole beside the bar's scroll arrows and reads whole or by its readable start, and
    // the arrows show arrows.
    void everyTabReadsAt1280InBothThemes()
    {
        MessageBoxCatcher refusals;
        QStringList faults;
        QTabWidget* tabs = session.window->tabWidget();
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            StyleHelper::Instance()->selectTheme(theme);
            QStringList opened;
            for (const PageDescriptor& kind : session.view->registry()) {
                const QString uuid = session.view->openPage(kind.name);
                if (!uuid.isEmpty())
                    opened << uuid;
            }
            session.window->resize(1280, 800);
            settle();
            faults << tabsRead(tabs->tabBar(), theme + QStringLiteral(" window"));
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                settle();
                for (QTabWidget* inner : tabs->widget(i)->findChildren<QTabWidget*>()) {
                    if (inner->isVisible())
                        faults << tabsRead(inner->tabBar(),
                                           theme + QLatin1Char(' ') + tabs->tabText(i));
                }
            }
            for (const QString& uuid : std::as_const(opened))
                session.view->closePage(uuid);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        StyleHelper::Instance()->selectTheme(QStringLiteral("light"));
        faults.removeDuplicates();
        report(faults);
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
            pageDownTwiceInThePlot(page);
        }
        QCOMPARE(session.model->tarvexSettings()->getVisualYScale(), programScale);
        for (PageViewRecord* page : std::as_const(pages))
            session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // However a record comes into a tab, its plot has the keyboard: Page Down pages the
    // signals and leaves every scale, the program's stored one too, as it was.
    void aRecordOpenedAnyWayPagesWithItsKeys_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("the view") << "view";
        QTest::newRow("main menu's Open file") << "menu";
        QTest::newRow("Record view's Open button") << "button";
    }
    void aRecordOpenedAnyWayPagesWithItsKeys()
    {
        QFETCH(QString, way);
        QTemporaryDir folder;
        QVERIFY(RecordFixture::writeSignals(folder.filePath("dev.edf"), {"Fp1", "Fp2"}, 100, 60));
        const QString record = RecordFixture::writeExperiment(folder.path(), {"dev.edf"});
        session.window->resize(1280, 800);
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
        QTabWidget* tabs = session.window->tabWidget();
        const double programScale = session.model->tarvexSettings()->getVisualYScale();
        const auto pickRecord = [record] {
            driveModal<QFileDialog>([record](QFileDialog* dialog) {
                dialog->selectFile(record);
                QMetaObject::invokeMethod(dialog, "accept");
                return true;
            });
        };
        if (way == "view") {
            QVERIFY(session.view->openRecordFile(record));
        } else if (way == "menu") {
            const std::unique_ptr<QMenu> menu(session.window->createMainMenu());
            QAction* open = nullptr;
            for (QAction* action : menu->actions())
                open = action->text() == "Open file" ? action : open;
            QVERIFY(open);
            pickRecord();
            open->trigger();
        } else {
            QVERIFY(!session.view->openPage(PageViewRecord::PageName).isEmpty());
            PageViewRecord* empty = currentRecordPage(tabs);
            QVERIFY(empty);
            QTRY_VERIFY(empty->openControl()->isVisible());
            pickRecord();
            QTest::mouseClick(empty->openControl(), Qt::LeftButton);
        }
        PageViewRecord* page = currentRecordPage(tabs);
        QVERIFY(page);
        QTRY_COMPARE(page->openedPath(), record);
        settle();
        comeBackToTheFront();
        settle();
        pageDownTwiceInThePlot(page);
        const float scale = page->scales()->yScale();
        QVERIFY2(page->slider()->value() > 0, "Page Down did not page the record");
        // Even in the scale field Page Up pages the record and leaves the scale.
        const int paged = page->slider()->value();
        auto* field = page->scales()->verticalRow()->findChild<QAbstractSpinBox*>();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_PageUp);
        QCOMPARE(page->scales()->yScale(), scale);
        QVERIFY(page->slider()->value() < paged);
        QCOMPARE(session.model->tarvexSettings()->getVisualYScale(), programScale);
        session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The live page takes the keyboard from its scale field when it opens and whenever its
    // tab comes back: Page Down neither steps nor stores its vertical scale.
    void theLivePageKeepsItsScaleFromStrayKeys()
    {
        session.window->resize(1280, 800);
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
        const QString live = session.view->openPage(PageExG::PageName);
        QVERIFY(!live.isEmpty());
        QTabWidget* tabs = session.window->tabWidget();
        auto* page = qobject_cast<PageExG*>(tabs->currentWidget());
        QVERIFY(page);
        const double stored = page->settings()->getVisualYScale();
        QString other;
        QWidget* otherPage = nullptr;
        for (const QString& when : {QStringLiteral("opened"), QStringLiteral("tab back"),
                                    QStringLiteral("tab back from its field")}) {
            if (when != QLatin1String("opened") && !otherPage) {
                other = session.view->openPage(PageViewRecord::PageName);
                QVERIFY(!other.isEmpty());
                otherPage = tabs->currentWidget();
            }
            // The field is where the keyboard was when the page went to the back.
            if (when == QLatin1String("tab back from its field")) {
                tabs->setCurrentWidget(page);
                settle();
                QAbstractSpinBox* field = nullptr;
                for (QAbstractSpinBox* box : page->findChildren<QAbstractSpinBox*>())
                    field = !field && box->isVisible() ? box : field;
                QVERIFY(field);
                field->setFocus();
                QCOMPARE(session.window->focusWidget(), field);
                tabs->setCurrentWidget(otherPage);
                settle();
            }
            tabs->setCurrentWidget(page);
            settle();
            comeBackToTheFront();
            QWidget* focused = session.window->focusWidget();
            QVERIFY(focused && (focused == page || page->isAncestorOf(focused)));
            QVERIFY2(!qobject_cast<QAbstractSpinBox*>(focused),
                     qPrintable(when + ": " + focused->metaObject()->className()));
            for (int i = 0; i < 2; ++i)
                QTest::keyClick(focused, Qt::Key_PageDown);
            QCOMPARE(page->settings()->getVisualYScale(), stored);
        }
        session.view->closePage(other);
        session.view->closePage(live);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Pages open while the dark theme is chosen take it at once: the live page's device
    // column and the tracking database's tree, with a record in it, read as they do when
    // the program starts dark. The database starts wide enough for its three columns.
    void openPagesFollowASwitchToTheDarkTheme()
    {
        TrackingRecord::Options options;
        options.video = false;
        options.subject = QStringLiteral("animal 7");
        options.comment = QStringLiteral("first day in the maze");
        const QString record = session.model->quendorRecordsFolder() + "2024.06.01-12.00.00/";
        QString error;
        QVERIFY2(TrackingRecord::write(record, options, &error), qPrintable(error));
        const auto removeRecord = qScopeGuard([record] { QDir(record).removeRecursively(); });
        StyleHelper::Instance()->selectTheme(QStringLiteral("light"));
        session.window->resize(1280, 800);
        QStringList uuids;
        for (const QString& kind : {PageExG::PageName, QString::fromLatin1(PageQuendorDatabase::Name)})
            uuids << session.view->openPage(kind);
        QVERIFY(!uuids.contains(QString()));
        QTabWidget* tabs = session.window->tabWidget();
        settle();
        StyleHelper::Instance()->selectTheme(QStringLiteral("dark"));
        QStringList faults;
        for (const QString& uuid : std::as_const(uuids)) {
            session.window->selectTab(uuid);
            auto* page = qobject_cast<AbstractPage*>(tabs->currentWidget());
            faults << auditWindow(QStringLiteral("en-dark-1280x800-switched-") + page->name());
        }
        auto* database = qobject_cast<PageQuendorDatabase*>(tabs->currentWidget());
        QVERIFY(database);
        auto* tree = database->findChild<QTreeWidget*>();
        QVERIFY(tree && tree->topLevelItemCount() > 0);
        const QHeaderView* header = tree->header();
        int sections = 0;
        for (int i = 0; i < header->count(); ++i)
            sections += header->isSectionHidden(i) ? 0 : header->sectionSize(i);
        if (sections > tree->viewport()->width())
            faults << QStringLiteral("the database shows %1 px of columns in %2 px")
                          .arg(sections)
                          .arg(tree->viewport()->width());
        for (const QString& uuid : std::as_const(uuids))
            session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StyleHelper::Instance()->selectTheme(QStringLiteral("light"));
        report(faults);
    }

    // A pop-up the step opens (a menu, a panel dropped from a button): among the
    // application's windows where a screen reader walks, named, every control in it named.
    QStringList popupFaults(const QString& name, const std::function<void()>& open)
    {
        QStringList faults;
        bool seen = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* shown = QApplication::activePopupWidget();
            if (!shown)
                return;
            poll.stop();
            seen = true;
            settle();
            for (const QString& fault : TextAudit::unnamedControls(shown))
                faults << name + QStringLiteral(": ") + fault;
            QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(shown);
            if (!application || !face || application->indexOfChild(face) < 0
                || application->child(application->indexOfChild(face)) != face)
                faults << name + QStringLiteral(" is not among the application's windows");
            else if (face->text(QAccessible::Name).trimmed().isEmpty())
                faults << name + QStringLiteral(" has no name");
            shown->close();
        });
        poll.start();
        open();
        if (!QTest::qWaitFor([&seen] { return seen; }, TestWaitGuardMs))
            faults << name + QStringLiteral(" did not open");
        return faults;
    }

    // Every control of every page kind, of each tab inside a page, of the tracking database
    // with a record chosen and of the ECG page with a record in it: a screen reader can
    // name it, without a blank at either end, and reads no markup for its description.
    QStringList unnamedControlsOfEveryPage()
    {
        const TrackingRecordKept tracked(session.model->quendorRecordsFolder());
        if (tracked.folder.isEmpty())
            return {QStringLiteral("no tracking record: ") + tracked.error};
        QStringList faults;
        QTabWidget* tabs = session.window->tabWidget();
        const auto audit = [&](const QString& name) {
            session.window->resize(1280, 800);
            settle();
            for (const QString& fault : TextAudit::unnamedControls(tabs->currentWidget()))
                faults << name + QStringLiteral(": ") + fault;
            // Every tab of the page's own tab widgets (the settings' ECG tab and the rest).
            for (QTabWidget* inner : tabs->currentWidget()->findChildren<QTabWidget*>()) {
                const int shown = inner->currentIndex();
                for (int i = 0; i < inner->count(); ++i) {
                    inner->setCurrentIndex(i);
                    settle();
                    for (const QString& fault : TextAudit::unnamedControls(inner->widget(i)))
                        faults << name + QStringLiteral(", ") + inner->tabText(i)
                                      + QStringLiteral(": ") + fault;
                }
                inner->setCurrentIndex(shown);
            }
        };
        const auto close = [&] {
            session.view->closePage(qobject_cast<AbstractPage*>(tabs->currentWidget())->uuid());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        for (const PageDescriptor& kind : session.view->registry()) {
            if (session.view->openPage(kind.name).isEmpty())
                continue;
            audit(kind.name);
            // The tracking page shows its record button and fields with a camera.
            if (auto* tracking = qobject_cast<PageQuendor*>(tabs->currentWidget())) {
                if (QuendorWidget* camera = tracking->addNewCamera()) {
                    audit(kind.name + QStringLiteral(" with a camera"));
                    tracking->removeCamera(camera->settings());
                } else {
                    faults << QStringLiteral("the tracking page took no camera");
                }
            }
            if (chooseTrackingRecord(tabs->currentWidget()))
                audit(kind.name + QStringLiteral(" with a record"));
            close();
        }
        // The live page with the demo device connected: its button describes the device in
        // words, and the record button says what it does.
        session.model->tarvexSettings()->setEnableVirtualDevices(true);
        if (!session.view->openPage(PageExG::PageName).isEmpty()) {
            ReceiverManager* demo = nullptr;
            for (ReceiverManager* manager : session.window->findChildren<ReceiverManager*>())
                demo = qobject_cast<GeneratorReceiver*>(manager->receiver()) ? manager : demo;
            if (demo) {
                demo->receiver()->setAutoConnectableDevices(
                    {QString::fromLatin1(GeneratorReceiver::GeneratorName)}, true);
                if (!QTest::qWaitFor([demo] { return !demo->buttons().isEmpty(); },
                                     TestWaitGuardMs))
                    faults << QStringLiteral("the demo device did not connect");
                audit(QStringLiteral("live page with the demo device"));
                demo->receiver()->setAutoConnectableDevices({}, true);
                settle();
            } else {
                faults << QStringLiteral("the live page has no virtual devices");
            }
            close();
        }
        session.model->tarvexSettings()->setEnableVirtualDevices(false);
        // The record viewer with annotations: each row's time button says in words whose time
        // it is, and the list's scroll bar what it scrolls.
        QTemporaryDir folder;
        if (!RecordFixture::writeSignals(folder.filePath("GeneratorDevice.edf"), {"Fp1"}, 100, 20,
                                         {{1, -1, "Eyes closed"}, {12, -1, "Eyes open"}})
            || !session.view->openRecordFile(
                RecordFixture::writeExperiment(folder.path(), {"GeneratorDevice.edf"})))
            return faults << QStringLiteral("the annotated record did not open");
        if (PageViewRecord* viewer = currentRecordPage(tabs)) {
            audit(QStringLiteral("record viewer with annotations"));
            const QString bar =
                viewer->navigator()->getScrollArea()->verticalScrollBar()->accessibleName();
            if (std::none_of(bar.cbegin(), bar.cend(), [](QChar c) { return c.isLetter(); }))
                faults << QStringLiteral("the annotation list's scroll bar has no name");
        } else {
            faults << QStringLiteral("the annotated record opened no viewer");
        }
        close();
        if (!openEcgRecord("named.edf", 60))
            return faults << QStringLiteral("the ECG record did not open");
        audit(QStringLiteral("ECG record"));
        // Its scroll bars move through the signal: a screen reader says which. A table's
        // own bars are not on the bus, its cells are.
        for (QScrollBar* bar : tabs->currentWidget()->findChildren<QScrollBar*>()) {
            const QString name = bar->accessibleName();
            const auto inTable = [bar] {
                for (QWidget* up = bar->parentWidget(); up; up = up->parentWidget()) {
                    if (qobject_cast<QAbstractItemView*>(up))
                        return true;
                }
                return false;
            };
            if (bar->isVisible() && !bar->visibleRegion().isEmpty() && !inTable()
                && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); }))
                faults << QStringLiteral("ECG record: unnamed scroll bar in ")
                              + QString::fromLatin1(bar->parentWidget()->metaObject()->className());
        }
        MenuButton* processing = nullptr;
        for (MenuButton* button : tabs->currentWidget()->findChildren<MenuButton*>())
            if (button->text() == QCoreApplication::translate("Generic", "Processing"))
                processing = button;
        if (processing)
            faults << popupFaults(QStringLiteral("ECG processing panel"),
                                  [processing] { processing->showMenu(); });
        else
            faults << QStringLiteral("the ECG record has no processing button");
        // The Poincare plot's limits show only while it does not scale itself.
        if (auto* poincare = tabs->currentWidget()->findChild<PoincarePlot*>()) {
            const bool automatic = poincare->autoScale();
            poincare->setAutoScale(false);
            audit(QStringLiteral("ECG record, Poincare limits"));
            poincare->setAutoScale(automatic);
        } else {
            faults << QStringLiteral("the ECG record shows no Poincare plot");
        }
        close();
        faults.removeDuplicates();
        return faults;
    }

    void everyControlHasAName() { report(unnamedControlsOfEveryPage()); }
    void everyDialogHasANameAndNamesItsControls() { report(unnamedControlsOfEveryDialog()); }
    void noticesMoveNoControlInEnglish()
    {
        report(noticesMoveNoControlOnTheLivePage(QStringLiteral("en")));
    }

    // The record viewer's eyes and dialogs: every control named, the report dialog titled,
    // and the rename dialog saying what it asks for, with the name the source has now.
    void theViewersDialogsNameTheirControls()
    {
        QTemporaryDir folder;
        const QString file = folder.filePath("GeneratorDevice.edf");
        // A mark before the first sample, as a device whose clock started late writes it.
        QVERIFY(RecordFixture::writeSignals(file, {"Fp1", "Fp2"}, 100, 20,
                                            {{-0.534, -1, "Artefact"}, {2, -1, "Eyes closed"}}));
        QVERIFY(session.view->openRecordFile(
            RecordFixture::writeExperiment(folder.path(), {"GeneratorDevice.edf"})));
        PageViewRecord* page = currentRecordPage(session.window->tabWidget());
        QVERIFY(page);
        session.window->resize(1280, 800);
        settle();
        QStringList faults = TextAudit::unnamedControls(page->sources());
        const auto auditDialog = [&faults](const QString& name, QWidget* dialog) {
            for (const QString& fault : TextAudit::unnamedControls(dialog))
                faults << name + QStringLiteral(": ") + fault;
            if (dialog->windowTitle().trimmed().isEmpty())
                faults << name + QStringLiteral(" has no title");
        };
        for (const QString& dialog : {QStringLiteral("export"), QStringLiteral("report")}) {
            bool seen = false;
            driveModal<QDialog>([&](QDialog* shown) {
                settle();
                auditDialog(dialog, shown);
                seen = true;
                shown->reject();
                return true;
            });
            if (dialog == "export")
                page->exportData();
            else
                page->generateReport();
            QVERIFY2(seen, qPrintable(dialog));
        }
        // The file information: its annotation rows named by their times, its list and its
        // scroll bar by what they hold, and the mark before the start timed with its sign in
        // front.
        page->showFileInfo(file);
        auto* info = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        QVERIFY(info);
        settle();
        auditDialog(QStringLiteral("file information"), info);
        QStringList times;
        for (QListView* list : info->findChildren<QListView*>()) {
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(list);
            for (int i = 0; face && i < face->childCount(); ++i)
                times << face->child(i)->text(QAccessible::Name);
        }
        if (!times.contains(page->tr("Annotation at %1").arg(QStringLiteral("-00:00.534"))))
            faults << QStringLiteral("file information rows: ") + times.join(" | ");
        for (const QString& time : std::as_const(times)) {
            if (time.contains(QStringLiteral(".-")))
                faults << QStringLiteral("a negative time cut by its sign: ") + time;
        }
        for (QScrollBar* bar : info->findChildren<QScrollBar*>()) {
            const QString name = bar->accessibleName();
            if (bar->orientation() == Qt::Vertical
                && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.isLetter(); }))
                faults << QStringLiteral("the file information's scroll bar has no name");
        }
        info->reject();
        QString label;
        QString value;
        driveModal<QInputDialog>([&](QInputDialog* shown) {
            settle();
            auditDialog(QStringLiteral("rename"), shown);
            label = shown->labelText();
            value = shown->textValue();
            shown->reject();
            return true;
        });
        page->renameSource(file);
        QVERIFY2(!label.trimmed().isEmpty(), "the rename dialog has no label");
        QCOMPARE(value, QStringLiteral("GeneratorDevice"));
        session.view->closePage(page->uuid());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        report(faults);
    }

    // Records of one day differ only in the end of their names: with many tabs open at the
    // smaller screen, the shortened tab texts still tell them apart.
    void recordTabsTellRecordsApart()
    {
        QTemporaryDir folder;
        QStringList opened;
        for (const char* stamp : {"2026.12.14-09.57.19.123", "2026.12.14-09.57.48.870",
                                  "2026.12.14-10.03.05.402", "2026.12.14-10.11.40.015",
                                  "2026.12.14-10.15.02.731", "2026.12.14-10.22.09.388",
                                  "2026.12.14-10.30.51.604"}) {
            const QString record = folder.filePath(QString::fromLatin1(stamp));
            QVERIFY(QDir().mkpath(record));
            QVERIFY(RecordFixture::writeSignals(record + "/dev.edf", {"Fp1"}, 100, 4));
            QVERIFY(session.view->openRecordFile(
                RecordFixture::writeExperiment(record, {"dev.edf"})));
            opened << currentRecordPage(session.window->tabWidget())->uuid();
        }
        session.window->resize(1280, 800);
        settle();
        const QTabBar* bar = session.window->tabWidget()->tabBar();
        QStringList shown;
        for (int i = 0; i < bar->count(); ++i) {
            if (!qobject_cast<PageViewRecord*>(session.window->tabWidget()->widget(i)))
                continue;
            shown << drawnTabText(bar, i);
        }
        QCOMPARE(shown.size(), opened.size());
        QVERIFY2(shown.join(QString()).contains(QChar(0x2026)), "no tab was shortened");
        QStringList distinct = shown;
        distinct.removeDuplicates();
        QVERIFY2(distinct.size() == shown.size(), qPrintable(shown.join(" | ")));
        for (const QString& uuid : std::as_const(opened))
            session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void numbersTypedAreSavedAsTypedInEnglish() { report(typedNumbersAsSaved("en")); }

    // A setting changed over the command server while the user types into its field: the
    // server's value is kept and shown, and beside the field the user reads that the number
    // typed was not saved.
    void aSettingChangedOverTheServerWhileTypedIsTold()
    {
        const int pause = NumberEntry::pauseMs();
        const auto restore = qScopeGuard([pause] { NumberEntry::setPauseMs(pause); });
        NumberEntry::setPauseMs(600000);
        session.window->resize(1280, 800);
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
        // The live page answers the settings commands.
        const QString live = session.view->openPage(PageExG::PageName);
        QVERIFY(!live.isEmpty());
        const QString settingsPage = session.view->openPage(QStringLiteral("PageSettings"));
        const auto close = qScopeGuard([this, live, settingsPage] {
            session.view->closePage(settingsPage);
            session.view->closePage(live);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        QAbstractSpinBox* field = settingField(QStringLiteral("ECG_HPF"));
        QVERIFY(field);
        QVERIFY(toTheFront(session.window));
        AbstractSettings* settings = session.model->tarvexSettings();
        const QVariant kept = settings->getValue(QStringLiteral("ECG_HPF"));
        const auto putBack = qScopeGuard([settings, kept] {
            settings->setValue(QStringLiteral("ECG_HPF"), kept);
        });
        settings->setValue(QStringLiteral("ECG_HPF"), 0.5);
        QCoreApplication::sendPostedEvents();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("0.7"));
        const HttpFetch answer = HttpFetch::Get(session.model->server()->portHTTP(),
                                                QStringLiteral("setsettings?key=ECG_HPF&value=0.9"));
        QCOMPARE(answer.status, 200);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(settings->getValue(QStringLiteral("ECG_HPF")).toDouble(), 0.9);
        const QString point = field->locale().decimalPoint();
        QVERIFY2(field->text().contains(QStringLiteral("0") + point + QStringLiteral("9")),
                 qPrintable(field->text()));
        const QStringList faults = reasonBesideTheField(field, QStringLiteral("ECG_HPF: "));
        report(faults);
        QVERIFY2(field->accessibleDescription().contains(QStringLiteral("0") + point
                                                         + QStringLiteral("7")),
                 qPrintable(field->accessibleDescription()));
    }

    // Each page just opened, and the start page come back to from a field of another
    // page: the keyboard is on no number, choice or slider field, and the keys and the
    // wheel a user pages and scrolls with change no saved setting.
    void keysOnAPageJustOpenedChangeNoSetting()
    {
        session.window->resize(1280, 800);
        session.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(session.window));
        QTabWidget* tabs = session.window->tabWidget();
        QStringList faults;
        QStringList opened;
        for (const QString& kind : {QStringLiteral("PageStart"), PageSorvika::PageName,
                                    QStringLiteral("PageSettings")}) {
            opened << session.view->openPage(kind);
            faults << strayKeysChangeNothing(kind);
        }
        // Back to the start page from a field of the settings.
        QAbstractSpinBox* field = settingField(QStringLiteral("ECG_HPF"));
        QVERIFY(field);
        field->setFocus();
        QTRY_COMPARE(session.window->focusWidget(), field);
        session.window->selectTab(opened.first());
        faults << strayKeysChangeNothing(QStringLiteral("PageStart, come back to"));
        session.window->selectTab(opened.last());
        faults << strayKeysChangeNothing(QStringLiteral("PageSettings, come back to"));

        QVERIFY(openEcgRecord("keys.edf", 60));
        opened << qobject_cast<AbstractPage*>(tabs->currentWidget())->uuid();
        faults << strayKeysChangeNothing(QStringLiteral("ECG record"));
        // The Poincare plot's limits show only while it does not scale itself.
        auto* poincare = tabs->currentWidget()->findChild<PoincarePlot*>();
        QVERIFY(poincare);
        const bool automatic = poincare->autoScale();
        poincare->setAutoScale(false);
        faults << strayKeysChangeNothing(QStringLiteral("ECG record, Poincare limits"));
        poincare->setAutoScale(automatic);

        QTemporaryDir folder;
        const QString record = folder.filePath(QStringLiteral("2026.12.14-09.57.19.123"));
        QVERIFY(QDir().mkpath(record));
        QVERIFY(RecordFixture::writeSignals(record + "/dev.edf", {"Fp1"}, 100, 4));
        QVERIFY(session.view->openRecordFile(RecordFixture::writeExperiment(record, {"dev.edf"})));
        opened << currentRecordPage(tabs)->uuid();
        faults << strayKeysChangeNothing(QStringLiteral("record viewer"));
        for (const QString& uuid : std::as_const(opened))
            session.view->closePage(uuid);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Every other page kind, each opened on its own: the device pages do not open
        // beside each other.
        for (const PageDescriptor& kind : session.view->registry()) {
            const QString uuid = session.view->openPage(kind.name);
            if (uuid.isEmpty())
                continue;
            faults << strayKeysChangeNothing(kind.name);
            session.view->closePage(uuid);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        report(faults);
    }

    void numbersReadInEnglish() { report(numbersAsTheLanguageWritesThem(QStringLiteral("en"))); }

    void savedDevicesSayHowInEnglish()
    {
        report(savedDevicesSayHowTheyConnectAndDisconnect(QStringLiteral("en")));
    }

    void theVirtualReceiverSaysTheNextStepInEnglish()
    {
        theVirtualReceiverSaysTheNextStep({"magnifier", "\"GeneratorDevice\"", "\"Save\""},
                                          QStringLiteral("\"Virtual devices\""));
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
    void stockDialogsReadInRussian()
    {
        speakRussian();
        report(auditDialogs(QStringLiteral("ru")));
    }
    void numbersReadInRussian()
    {
        speakRussian();
        report(numbersAsTheLanguageWritesThem(QStringLiteral("ru")));
    }
    void numbersTypedAreSavedAsTypedInRussian()
    {
        speakRussian();
        report(typedNumbersAsSaved("ru"));
    }
    void everyControlHasANameInRussian()
    {
        speakRussian();
        report(unnamedControlsOfEveryPage());
    }
    void noticesMoveNoControlInRussian()
    {
        speakRussian();
        report(noticesMoveNoControlOnTheLivePage(QStringLiteral("ru")));
    }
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
        speakRussian();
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
        speakRussian();
        emptyDeviceListsGiveTheWayToTheDemoDevice(QString::fromUtf8("«Виртуальные устройства»"));
    }

    void savedDevicesSayHowInRussian()
    {
        speakRussian();
        report(savedDevicesSayHowTheyConnectAndDisconnect(QStringLiteral("ru")));
    }

    void theVirtualReceiverSaysTheNextStepInRussian()
    {
        speakRussian();
        theVirtualReceiverSaysTheNextStep(
            {QString::fromUtf8("лупу"), QString::fromUtf8("«GeneratorDevice»"),
             QString::fromUtf8("«Сохранить»")},
            QString::fromUtf8("«Виртуальные устройства»"));
    }

    void anEcgRecordReadsInRussian()
    {
        speakRussian();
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
