/*
 * Fills the page registry and the list of openable file types while the view is constructed. A
 * page kind is registered either by its class alone or with a lambda that makes the page and ties
 * it to the model. The lambdas ask for the model when they run, so registering needs none, and a
 * page can still be made without one. Record changes travel from PageSorvika through the model's
 * signal to the database pages, so these pages need no pointer to one another. The last part
 * gathers file suffixes, first by translated title and then flattened into one list.
 */
#include "app/TarvexView.h"

#include "app/pages/PageAbout.h"
#include "app/TarvexModel.h"
#include "app/TarvexSettings.h"
#include "app/pages/PageTarvexSettings.h"
#include "app/start/PageTarvexStart.h"
#include "frame/experiment/ExperimentInfo.h"
#include "hrv/belt/PageSorvika.h"
#include "hrv/pages/AbstractDatabasePage.h"
#include "hrv/pages/PageECG.h"
#include "live/exg/PageExG.h"
#include "live/pages/PageCamera.h"
#include "sync/PageNetworkSync.h"
#include "viewer/page/PageViewRecord.h"
#include "viewer/record/RecordFiles.h"
#include "tracking/pages/PageQuendor.h"
#include "tracking/pages/PageQuendorDatabase.h"
#include "tracking/playback/OverlayedVideoWidget.h"

#include <QCoreApplication>

// The tracking viewer reads the application's overlay setting by its values.
static_assert(int(TarvexSettings::NoOverlay) == int(OverlayedVideoWidget::NoOverlay)
              && int(TarvexSettings::Track) == int(OverlayedVideoWidget::Track)
              && int(TarvexSettings::Blob) == int(OverlayedVideoWidget::Blob)
              && int(TarvexSettings::Shadow) == int(OverlayedVideoWidget::Shadow));

TarvexView::TarvexView(QObject* parent) : AbstractGridStudioView(parent)
{
    // The name has to stay equal to what startPageName() returns, since that string is the only
    // link between the two.
    registerPage<PageTarvexStart>(QStringLiteral("PageStart"), QStringLiteral(":/icons/home.svg"),
                                  QStringLiteral("1.Main"));
    registerPage<PageExG>(PageExG::PageName, PageExG::PageIcon, QStringLiteral("1.Main"));
    // This kind needs the model's folder and signal, so it brings its own factory. The lambda
    // names AbstractPage* as its return type because it returns nullptr in one place and a
    // PageSorvika* in another, which return type deduction would reject.
    registerPage(PageDescriptor(PageSorvika::PageName, PageSorvika::PageIcon,
                                PageSorvika::PageCategory),
                 [](const QString& argument) -> AbstractPage* {
                     // The kind takes no argument: a request with one gets null rather than a page
                     // that would silently ignore it.
                     if (!argument.isEmpty())
                         return nullptr;
                     auto* page = new PageSorvika();
                     if (TarvexModel* model = TarvexModel::instance()) {
                         page->setRecordsFolder(model->sorvikaRecordsFolder());
                         // Signal to signal: the page's report goes out again as the model's own,
                         // for whoever listens there. Qt drops the connection when either object
                         // is destroyed, so a closed page needs no disconnect.
                         QObject::connect(page, &PageSorvika::recordsUpdated, model,
                                          &TarvexModel::sorvikaRecordsUpdated);
                     }
                     return page;
                 });
    registerPage(PageDescriptor(AbstractDatabasePage::PageName, AbstractDatabasePage::PageIcon,
                                QStringLiteral("2.Sorvika")),
                 [](const QString& argument) -> AbstractPage* {
                     if (!argument.isEmpty())
                         return nullptr;
                     auto* page = new AbstractDatabasePage();
                     if (TarvexModel* model = TarvexModel::instance()) {
                         // The same folder as PageSorvika gets, so the rebuild connected below
                         // concerns the folder whose changes that page reports.
                         page->setRecordsFolder(model->sorvikaRecordsFolder());
                         // The page is the receiver here: one signal from the model rebuilds each
                         // database page that exists at that moment, and a destroyed page drops
                         // out by itself.
                         QObject::connect(model, &TarvexModel::sorvikaRecordsUpdated, page,
                                          &AbstractDatabasePage::rebuild);
                     }
                     return page;
                 });
    registerPage<PageECG>(PageECG::PageName, PageECG::PageIcon, QStringLiteral("3.View"));
    registerPage<PageViewRecord>(PageViewRecord::PageName,
                                 QStringLiteral(":/resources/icons/file-record.svg"),
                                 QStringLiteral("3.View"));
    registerPage(PageDescriptor(QString::fromLatin1(PageQuendor::Name),
                                QString::fromLatin1(PageQuendor::Icon),
                                QStringLiteral("3.Quendor")),
                 [](const QString& argument) -> AbstractPage* {
                     if (!argument.isEmpty())
                         return nullptr;
                     auto* page = new PageQuendor();
                     if (TarvexModel* model = TarvexModel::instance())
                         page->setRecordsFolder(model->quendorRecordsFolder());
                     return page;
                 });
    registerPage(PageDescriptor(QString::fromLatin1(PageQuendorDatabase::Name),
                                QString::fromLatin1(PageQuendorDatabase::Icon),
                                QStringLiteral("3.Quendor")),
                 [](const QString& argument) -> AbstractPage* {
                     if (!argument.isEmpty())
                         return nullptr;
                     auto* page = new PageQuendorDatabase();
                     if (TarvexModel* model = TarvexModel::instance()) {
                         page->setRecordsFolder(model->quendorRecordsFolder());
                         // The overlay choice reaches the tracking viewer by number; the
                         // static_assert at the top stops the build if one of the four values
                         // drifts apart.
                         page->setOverlaySettings(model->settings());
                         QObject::connect(model, &TarvexModel::sorvikaRecordsUpdated, page,
                                          &PageQuendorDatabase::rebuild);
                     }
                     return page;
                 });
    registerPage<PageCamera>(PageCamera::PageName, PageCamera::PageIcon,
                             QStringLiteral("4.Camera"));
    registerPage<PageTarvexSettings>(QStringLiteral("PageSettings"),
                               QStringLiteral(":/icons/settings.svg"), QStringLiteral("9.System"));
    registerPage<PageAbout>(QStringLiteral("PageAbout"), QStringLiteral(":/icons/information.svg"),
                            QStringLiteral("9.System"));
    registerPage(PageDescriptor(QStringLiteral("NetworkSync"),
                                QStringLiteral(":/images/network_sync.svg"),
                                QStringLiteral("9.System")),
                 [](const QString& argument) -> AbstractPage* {
                     // Without a model the page is still made and receives a null engine, so
                     // PageNetworkSync has to cope with null.
                     TarvexModel* model = TarvexModel::instance();
                     return argument.isEmpty()
                                ? new PageNetworkSync(model ? model->networkSync() : nullptr)
                                : nullptr;
                 });

    // The titles are translated once, here, so a translator must be installed before the view is
    // constructed for them to appear in the user's language.
    filters.insert(QCoreApplication::translate("Generic", "EDF and BDF files"),
                   {QStringLiteral("edf"), QStringLiteral("bdf")});
    filters.insert(QCoreApplication::translate("Generic", "Videos"),
                   RecordFiles::VideoSuffixes());
    // Record folders open through their experiment description; pictures as they are.
    filters.insert(QCoreApplication::translate("Generic", "Experiments"),
                   {ExperimentInfo::Extension});
    filters.insert(QCoreApplication::translate("Generic", "Images"),
                   RecordFiles::ImageSuffixes());
    // std::as_const keeps the loop from detaching the shared container. The lists are joined
    // without a check for repeats, so a suffix listed under two titles would appear twice.
    for (const QStringList& list : std::as_const(filters))
        suffixes.append(list);
}
