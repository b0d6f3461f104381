#pragma once

#include "app/start/AbstractStartPage.h"

// The application's start page ("PageStart") with its tiles.
class PageTarvexStart : public AbstractStartPage
{
    Q_OBJECT
public:
    explicit PageTarvexStart(QWidget* parent = nullptr);

    QString name() const override { return QStringLiteral("PageStart"); }
    QList<StartPageTile> tiles() const override;
};
