#pragma once

#include "app/start/StartPageTile.h"
#include "frame/studio/AbstractPage.h"

#include <QList>
#include <QString>

class GalleryWidget;

// The page shown when no other page is open: a gallery of large tiles, each
// opening a page kind, over the editor of "StartupBehaviorAction".
class AbstractStartPage : public AbstractPage
{
    Q_OBJECT
public:
    explicit AbstractStartPage(QWidget* parent = nullptr);

    void init() override;
    virtual QList<StartPageTile> tiles() const = 0;

    GalleryWidget* gallery() const { return galleryWidget; }

protected:
    void generateBtn(QString pageName, QString icon, QString toolTip, QString subtext);

private:
    GalleryWidget* galleryWidget = nullptr;
};
