#pragma once

#include "app/pages/PageSettings.h"

// The application's settings page: the studio settings' tabs and, when the
// network-sync engine runs, a tab with its settings.
class PageTarvexSettings : public PageSettings
{
    Q_OBJECT
public:
    explicit PageTarvexSettings(QWidget* parent = nullptr);

    void afterInit() override;
};
