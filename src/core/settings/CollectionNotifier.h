#pragma once

#include <QObject>

// Signals of a settings collection (templates cannot carry signals themselves).
class CollectionNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void onItemChangedProperty() { emit itemAnyPropertyChanged(); }

signals:
    void collectionChanged();
    void itemAnyPropertyChanged();
    void itemAdded(int index);
    void itemRemoved(int index);
    void itemMoved(int oldIndex, int newIndex);
    void collectionCleared();
};
