/*
 * Keeps one DeviceView per device name and follows the base page's deviceAdded and deviceRemoved
 * signals. Adding a view, removing one and changing the view mode all end in refresh(), which
 * refills the grid, gives the scene the current processors and updates the widgets of the view
 * mode. loadVisualSetup() has to run before afterLoad(), which hands the visual setup to the
 * scene. afterLoad() in turn has to run before the first refresh(), because it creates the grid
 * and the scene that refresh() uses without a null check.
 */
#pragma once

// A small concrete live page over the live page base, standing in for the pages built on
// it: a column of receiver panels, the page-wide scales, and a view stack with a grid of
// device views (single- and all-devices modes) and the scene of devices. Header-only and
// without signals of its own, so only tests and benchmarks that link the live library
// pull it in.

#include "devices/processing/DeviceProcessor.h"
#include "display/controls/SignalScaleWidget.h"
#include "display/grid/GridViewWidget.h"
#include "display/scene/VisualSetup.h"
#include "display/scene/VisualSetupWidget.h"
#include "live/connection/ReceiverManager.h"
#include "live/deviceview/DeviceView.h"
#include "live/page/AbstractGridPage.h"
#include "live/page/AbstractGridSettings.h"

#include <QHBoxLayout>
#include <QStackedLayout>
#include <QStringList>
#include <QVBoxLayout>

class LiveTestPage : public AbstractGridPage
{
public:
    static inline const QString PageName = QStringLiteral("PageLiveTest");

    explicit LiveTestPage(QStringList excluded = {BluetoothKind, DongleKind})
        : AbstractGridPage(std::move(excluded))
    {
    }
    // Deleting a view also takes it out of its parent widget, so Qt's own clean-up of children
    // does not delete it a second time.
    ~LiveTestPage() override
    {
        // The views go before the base lets the chains go.
        for (DeviceView* view : std::as_const(deviceViews))
            delete view;
        deviceViews.clear();
    }

    QString name() const override { return PageName; }
    AbstractGridSettings* settings() override
    {
        // Created and read on the first call only; later calls, such as those from refresh(), get
        // the same object, which the page owns as its parent.
        if (!pageSettings) {
            pageSettings = new AbstractGridSettings(AbstractGridSettings::FileNameForPage(name()),
                                                    this);
            pageSettings->reload();
        }
        return pageSettings;
    }
    void loadVisualSetup() override
    {
        // Called for its side effect: the settings are read before the visual setup is.
        settings();
        visualSetup = new VisualSetup(VisualSetup::FileNameForPage(name()), this);
        visualSetup->reload();
    }
    void afterLoad() override
    {
        auto* row = new QHBoxLayout(this);
        panels = new QVBoxLayout();
        panels->addStretch();
        row->addLayout(panels);
        auto* right = new QVBoxLayout();
        right->addWidget(commonScale);
        right->addWidget(accScale);
        right->addWidget(gyroScale);
        right->addLayout(viewStack, 100);
        row->addLayout(right, 100);

        grid = new GridViewWidget();
        sceneWidget = new VisualSetupWidget();
        sceneWidget->setVisualSetup(visualSetup);
        viewStack->addWidget(grid);
        viewStack->addWidget(sceneWidget);
        // Both signal modes share the one grid; refresh() decides how many views it holds.
        viewModeWidgets.insert(AbstractGridSettings::SingleDeviceSignal, grid);
        viewModeWidgets.insert(AbstractGridSettings::AllDevicesSignals, grid);
        viewModeWidgets.insert(AbstractGridSettings::VisualLayout, sceneWidget);
        viewModeVisibility.insert(accScale, {0, 1});
        viewModeVisibility.insert(gyroScale, {0, 1});

        connections << QObject::connect(this, &AbstractGridPage::deviceAdded, this,
                                        [this](QString name) { addView(name); });
        connections << QObject::connect(this, &AbstractGridPage::deviceRemoved, this,
                                        [this](QString name) { removeView(name); });
        connections << QObject::connect(this, &AbstractGridPage::receiversUpdated, this,
                                        [this] { rebuildReceiverManagers(); });
        // The connection above only sees later updates, so the first build is asked for by hand.
        rebuildReceiverManagers();
    }
    void addReceiverManager(ReceiverManager* manager) override
    {
        // Inserts before the stretch that afterLoad() put in, so panels stay at the top in order
        // of arrival: with the stretch alone the index is 0, with two panels it is 2.
        panels->insertWidget(panels->count() - 1, manager);
    }
    // The mode passed in is ignored, since refresh() reads it from the settings, which must hold
    // the new mode by then.
    void onViewModeChanged(int) override { refresh(); }
    using AbstractGridPage::writeEventLog;
    void writeEventLog(QString text, qint64) override { eventLog.append(text); }

    void setRecording(bool on) { recording = on; }
    // A copy of the map, but the views in it still belong to the page and go when their device is
    // removed.
    QMap<QString, DeviceView*> views() const { return deviceViews; }
    GridViewWidget* gridView() const { return grid; }
    VisualSetupWidget* scene() const { return sceneWidget; }
    QVBoxLayout* panelColumn() const { return panels; }
    void setViewVisibility(QWidget* widget, QList<int> modes)
    {
        viewModeVisibility.insert(widget, modes);
    }

    QStringList eventLog;
    // Read when a view is added, so a change affects devices added later and not the views already
    // there.
    QStringList enabledViews = {DeviceView::SignalsView};

private:
    void addView(const QString& name)
    {
        DeviceProcessor* processor = processorByName(name);
        // A second view under the same name would replace the first in the map, and the page would
        // lose track of it.
        if (!processor || deviceViews.contains(name))
            return;
        auto* view = new DeviceView(processor);
        view->setViews(enabledViews);
        deviceViews.insert(name, view);
        // Listeners get the view with its enabled views set, but before refresh() has placed it in
        // the grid.
        emit deviceViewCreated(view);
        refresh();
        applyScale();
    }
    void removeView(const QString& name)
    {
        // Taken out of the map first, so that refresh() builds the grid without it; an unknown
        // name gives null and nothing happens.
        DeviceView* view = deviceViews.take(name);
        if (!view)
            return;
        emit deviceViewRemoved(view);
        refresh();
        // deleteLater() leaves the view alive until the event loop gets to it, so it lets go of
        // its processor now.
        view->detachProcessor();
        view->deleteLater();
    }
    // The single mode shows the first device; the scene follows the chains.
    void refresh()
    {
        QMap<QString, QWidget*> shown;
        const bool single = settings()->getViewMode() == AbstractGridSettings::SingleDeviceSignal;
        // The map is sorted by name, so the single mode shows the device whose name sorts first,
        // not the one added first: of "B" and then "A", it shows "A".
        for (auto it = deviceViews.cbegin(); it != deviceViews.cend(); ++it) {
            shown.insert(it.key(), it.value());
            if (single)
                break;
        }
        grid->setWidgets(QMap<QString, QWidget*>());
        grid->setWidgets(shown);
        sceneWidget->setProcessors(processors);
        updateViewModeWidgets();
    }

    AbstractGridSettings* pageSettings = nullptr;
    // Null until afterLoad(), like the grid and the scene below.
    QVBoxLayout* panels = nullptr;
    GridViewWidget* grid = nullptr;
    VisualSetupWidget* sceneWidget = nullptr;
};
