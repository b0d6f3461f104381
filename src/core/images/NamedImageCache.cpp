/*
 * Keeps a list of entries per name: the unscaled picture first, then the scaled copies. Storing a
 * picture resets its list; a request searches the list by size and scales only when nothing fits.
 * New copies are made from the first entry, so scaling losses do not add up.
 */
#include "core/images/NamedImageCache.h"

void NamedImageCache::setOriginalImage(QString name, QImage& image)
{
    QList<QImageQPixmap>& list = table[name];
    list.clear();
    if (image.width() > 0)
        list.append(QImageQPixmap(image));
}

void NamedImageCache::setOriginalPixmap(QString name, QPixmap& pixmap)
{
    QList<QImageQPixmap>& list = table[name];
    list.clear();
    if (pixmap.width() > 0)
        list.append(QImageQPixmap(pixmap));
}

QImageQPixmap NamedImageCache::getImageAndPixmap(QString name, QSize size)
{
    const auto found = table.constFind(name);
    if (found == table.constEnd() || found->isEmpty())
        return QImageQPixmap();
    QList<QImageQPixmap> list = *found;
    if (size.width() < 1)
        return list.first();
    if (size.height() < 1)
        return QImageQPixmap();
    QImageQPixmap entry = get(list, size);
    if (entry.size.isValid())
        return entry;

    // A 400 x 200 picture asked for at 100 x 100 becomes 100 x 50; expandedTo() keeps a very thin
    // picture from reaching a side of 0.
    const auto aspect = Qt::AspectRatioMode(aspectRatioMode);
    // With the aspect kept the copy may come out smaller than asked for; looking it up
    // under the size it will have keeps repeated requests from adding copies.
    const QSize scaledSize = list.first().size.scaled(size, aspect).expandedTo(QSize(1, 1));
    entry = get(list, scaledSize);
    if (entry.size.isValid())
        return entry;

    QPixmap scaled = list.first().pixmap.scaled(size, aspect,
                                                Qt::TransformationMode(transformationMode));
    if (scaled.isNull())
        return QImageQPixmap();
    entry = QImageQPixmap(scaled);
    // list is a separate copy, so the new entry has to go into the table itself.
    table[name].append(entry);
    return entry;
}

QImage NamedImageCache::getImage(QString name, QSize size)
{
    return getImageAndPixmap(name, size).image;
}

QPixmap NamedImageCache::getPixmap(QString name, QSize size)
{
    return getImageAndPixmap(name, size).pixmap;
}

// Exact match on both sides; a miss is told by the invalid size of the returned entry.
QImageQPixmap NamedImageCache::get(QList<QImageQPixmap>& list, QSize size)
{
    for (const QImageQPixmap& entry : list) {
        if (entry.size.width() == size.width() && entry.size.height() == size.height())
            return entry;
    }
    return QImageQPixmap();
}
