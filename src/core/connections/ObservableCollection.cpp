/*
 * Keeps an ordered list of object pointers and announces its changes. The changing methods alter
 * the list first and then call notify(), so slots already see the new contents and count. The
 * objects are not owned: removing one does not delete it.
 */
#include "core/connections/ObservableCollection.h"

#include <algorithm>

ObservableCollection::ObservableCollection(QObject* parent) : QObject(parent) {}

void ObservableCollection::notify(const QList<QObject*>& newItems,
                                  const QList<QObject*>& oldItems)
{
    emit collectionChanged(newItems, oldItems);
    emit countChanged(count());
}

void ObservableCollection::add(QObject* item)
{
    if (!item)
        return;
    items.append(item);
    notify({item}, {});
}

void ObservableCollection::add(QList<QObject*> newItems)
{
    items.append(newItems);
    notify(newItems, {});
}

void ObservableCollection::add(NList<QObject*> newItems)
{
    // The cast selects the QList overload; without it this method would call itself forever.
    add(static_cast<QList<QObject*>>(newItems));
}

void ObservableCollection::insertAt(QObject* item, int index)
{
    if (!item)
        return;
    // Outside 0..count the item goes to the nearest end rather than asserting.
    items.insert(std::clamp(index, 0, count()), item);
    notify({item}, {});
}

// If the item is listed more than once, only its first occurrence goes.
void ObservableCollection::remove(QObject* item)
{
    const int index = indexOf(item);
    if (index >= 0)
        removeAt(index);
}

void ObservableCollection::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    QObject* removed = items.takeAt(index);
    notify({}, {removed});
}

void ObservableCollection::clear()
{
    items.clear();
    // Both lists are empty, so listeners learn of the reset but not which items went.
    notify({}, {});
}

QObject* ObservableCollection::at(int index) const
{
    return index >= 0 && index < count() ? items.at(index) : nullptr;
}

int ObservableCollection::indexOf(QObject* item) const
{
    return int(items.indexOf(item));
}

bool ObservableCollection::contains(QObject* item) const
{
    return items.contains(item);
}

int ObservableCollection::count() const
{
    return int(items.size());
}
