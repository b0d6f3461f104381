#pragma once

#include "core/images/QImageQPixmap.h"

#include <QList>
#include <QMap>
#include <QString>

// Pictures by name, each with scaled copies made on first request, so a picture drawn
// at several sizes is scaled once per size. Copies share the table until one changes it.
// Pixmaps are involved, so the cache belongs to the GUI thread.
class NamedImageCache
{
public:
    NamedImageCache() = default;

    // Drops the name's earlier copies; a picture without width leaves the name empty.
    void setOriginalImage(QString name, QImage& image);
    void setOriginalPixmap(QString name, QPixmap& pixmap);

    // The unscaled picture for a size without width, else the copy of that size, made
    // when missing. An unknown or empty name, or a size without height, gives an empty entry.
    QImageQPixmap getImageAndPixmap(QString name, QSize size);
    QImage getImage(QString name, QSize size);
    QPixmap getPixmap(QString name, QSize size);

protected:
    static QImageQPixmap get(QList<QImageQPixmap>& list, QSize size);

private:
    int transformationMode = Qt::SmoothTransformation;
    int aspectRatioMode = Qt::KeepAspectRatio;
    QMap<QString, QList<QImageQPixmap>> table;
};
