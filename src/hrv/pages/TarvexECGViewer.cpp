/*
 * Ties the viewers to the application's settings. The single viewer goes through connectSettings
 * once, at construction; the multi viewer gets lambdas that write their answer into the reference
 * a pick signal carries.
 */
#include "hrv/pages/TarvexECGViewer.h"

#include "frame/gridstudio/AbstractGridStudioSettings.h"

TarvexECGViewer::TarvexECGViewer(QWidget* parent) : ECGViewer(parent)
{
    connectSettings(AbstractGridStudioSettings::instance());
}

TarvexMultiECGViewer::TarvexMultiECGViewer(QWidget* parent)
    : MultiECGViewer(new TarvexECGViewer(), parent)
{
    // The slot fills the emitter's own variable, which works because the call is direct within one
    // thread; without settings the variable keeps the value it came with.
    connect(this, &MultiECGViewer::pickDimension, this, [](SorvikaCommon::DimensionRR& value) {
        if (AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance())
            value = settings->getDimensionRR();
    });
    connect(this, &MultiECGViewer::pickListNameExportFormat, this,
            [](SorvikaCommon::ExportListNameFormat& value) {
                if (AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance())
                    value = settings->getExportFormatListName();
            });
    connect(this, &MultiECGViewer::updateLastExportFormat, this, [](QString format) {
        if (AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance())
            settings->setExportRRFormat(format);
    });
    connect(this, &MultiECGViewer::pickExportFormat, this, [](QString& format) {
        if (AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance())
            format = settings->getExportRRFormat();
    });
}
