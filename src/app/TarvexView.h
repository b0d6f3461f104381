#pragma once

#include "frame/gridstudio/AbstractGridStudioView.h"

// The application's view: registers the page kinds and the file types the
// application opens. A subsystem's page kind joins with one line in the
// constructor, e.g. registerPage<PageViewRecord>("PageViewRecord", icon, "3.View").
class TarvexView : public AbstractGridStudioView
{
    Q_OBJECT
public:
    explicit TarvexView(QObject* parent = nullptr);

    QString startPageName() override { return QStringLiteral("PageStart"); }
};
