#pragma once

#include <QString>

// One tile of the start page: the page kind it opens (its translation in the
// context "Studio" is the caption), the icon and a short line under the caption.
struct StartPageTile
{
    StartPageTile() = default;
    StartPageTile(QString pageName, QString icon, QString toolTip = QString(),
                  QString subtext = QString())
        : pageName(std::move(pageName)), toolTip(std::move(toolTip)), icon(std::move(icon)),
          subtext(std::move(subtext))
    {
    }

    QString pageName;
    QString toolTip;
    QString icon;
    QString subtext;
};
