#pragma once

#include "frame/studio/AbstractPage.h"

class PropertyTabWidget;

// The studio settings of the global model in a tabbed editor, one tab per
// category, under the new-version button.
class PageSettings : public AbstractPage
{
    Q_OBJECT
public:
    explicit PageSettings(QWidget* parent = nullptr);

    QString name() const override { return QStringLiteral("PageSettings"); }
    void init() override;
    // Called at the end of init(); a subclass adds its own tabs here.
    virtual void afterInit();

    PropertyTabWidget* tabWidget() const { return tabs; }

private:
    PropertyTabWidget* tabs = nullptr;
};
