/*
 * Supplies the application's start tiles, which AbstractStartPage::init() filters and turns into
 * buttons.
 */
#include "app/start/PageTarvexStart.h"

PageTarvexStart::PageTarvexStart(QWidget* parent) : AbstractStartPage(parent) {}

QList<StartPageTile> PageTarvexStart::tiles() const
{
    // The order here is the order in the gallery, row by row. The third argument is the tool tip,
    // so a tile with only a subtext passes an empty string before it. A tile whose name the view's
    // registry does not hold is left out.
    return {
        StartPageTile(QStringLiteral("PageEXG"), QStringLiteral(":/resources/icons/gridemg.svg")),
        StartPageTile(QStringLiteral("PageSorvika"), QStringLiteral(":/icons/cardiology.svg"),
                      QString(), tr("ECG for multiple subjects")),
        StartPageTile(QStringLiteral("DatabasePage"),
                      QStringLiteral(":/icons/file-records-ecg.svg")),
        StartPageTile(QStringLiteral("PageViewRecord"), QStringLiteral(":/icons/file-record.svg"),
                      QString(), tr("recordings and video")),
        StartPageTile(QStringLiteral("PageCamera"), QStringLiteral(":/icons/camera.svg")),
        StartPageTile(QStringLiteral("PageQuendor"), QStringLiteral(":/images/quendor.svg"),
                      QString(), tr("Video tracking")),
        StartPageTile(QStringLiteral("QuendorDatabase"), QStringLiteral(":/images/quendor-db.svg")),
    };
}
