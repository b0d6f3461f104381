/*
 * Declares an ordered list of QObject pointers with add, insert, remove and lookup by index or
 * item, plus two signals that let views follow its contents and its size.
 */
#pragma once

#include "core/connections/NList.h"

#include <QList>
#include <QObject>

// A list of objects that reports every change; items are not owned and may repeat.
class ObservableCollection : public QObject
{
    Q_OBJECT
public:
    explicit ObservableCollection(QObject* parent = nullptr);

    void add(QObject* item);
    void add(QList<QObject*> items);
    void add(NList<QObject*> items);
    void insertAt(QObject* item, int index);
    void remove(QObject* item);
    void removeAt(int index);
    void clear();

    QObject* at(int index) const;
    int indexOf(QObject* item) const;
    bool contains(QObject* item) const;
    int count() const;
    // Refers to the live list, so copy it before running code that may change the collection.
    const QList<QObject*>& list() const { return items; }

signals:
    void collectionChanged(QList<QObject*> newItems, QList<QObject*> oldItems);
    void countChanged(int count);

private:
    void notify(const QList<QObject*>& newItems, const QList<QObject*>& oldItems);

    QList<QObject*> items;
};
