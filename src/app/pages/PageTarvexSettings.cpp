/*
 * Adds a network-sync tab to the inherited settings page, provided the engine and its settings
 * exist.
 */
#include "app/pages/PageTarvexSettings.h"

#include "app/TarvexModel.h"
#include "sync/NetworkSyncModel.h"
#include "sync/NetworkSyncSettings.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/properties/PropertyTabWidget.h"

#include <QCoreApplication>

PageTarvexSettings::PageTarvexSettings(QWidget* parent) : PageSettings(parent) {}

void PageTarvexSettings::afterInit()
{
    TarvexModel* model = TarvexModel::instance();
    NetworkSyncModel* sync = model ? model->networkSync() : nullptr;
    // Each link may be missing; the page then keeps just the studio tabs. The tab widget exists
    // because init() creates it before calling this hook.
    if (!sync || !sync->settings() || !tabWidget())
        return;
    auto* control =
        new PropertyListControl(sync->settings(), QString(), PropertyListControl::ViewAll);
    control->setContentsMargins(8, 8, 8, 8);
    tabWidget()->addTab(QCoreApplication::translate("Generic", "NetworkSync"), control);
}
