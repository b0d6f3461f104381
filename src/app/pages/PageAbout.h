#pragma once

#include "frame/studio/AbstractPage.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The about page: the toolkit's about panel with the maker's data below.
class PageAbout : public AbstractPage
{
    Q_OBJECT
public:
    explicit PageAbout(QWidget* parent = nullptr);

    QString name() const override { return QStringLiteral("PageAbout"); }
    void init() override;

    // The maker's data the panel shows; set once, before the page is made.
    static inline QString MakerLine;
    static inline QStringList WebAddresses;
    static inline QMap<QString, QDateTime> Developers;
};
