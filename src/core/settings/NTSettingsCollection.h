/*
 * Keeps a list of heap-allocated settings objects and reports what happens to it through signals
 * on a separate notifier, which also drive saving. The changing methods alter the list, rewire the
 * propertyChanged connections of the items and emit last, so a listener finds the new state when
 * it is called. Two connections made in the constructor lead from the notifier to autoSaveNow,
 * which writes the whole list again. Reading goes the other way: the text is parsed into a fresh
 * list, which then takes the place of the old items in one step. Pointers got from at() or list()
 * die with their item in removeAt, clear or replaceItems.
 */
#pragma once

#include "core/settings/CollectionNotifier.h"
#include "core/settings/NTSettings.h"

#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QString>
#include <QXmlStreamReader>

#include <memory>

// A list of settings objects of one class kept as one "Component" document,
// either in a file of its own or as text held elsewhere. Owns its items.
template<typename T>
class NTSettingsCollection
{
public:
    explicit NTSettingsCollection(QString filePath = QString(), bool autoSave = false)
        : filePath(std::move(filePath)), autoSave(autoSave)
    {
        // The notifier is both sender and context object, so the connection ends with it. The
        // lambda holds the address of this collection, which therefore has to stay where it was
        // built.
        QObject::connect(notifier.get(), &CollectionNotifier::collectionChanged,
                         notifier.get(), [this] { autoSaveNow(); });
        QObject::connect(notifier.get(), &CollectionNotifier::itemAnyPropertyChanged,
                         notifier.get(), [this] { autoSaveNow(); });
    }
    ~NTSettingsCollection() { qDeleteAll(items); }

    // A copy would delete the same items a second time, and the lambdas connected in the
    // constructor would still point to the first object.
    NTSettingsCollection(const NTSettingsCollection&) = delete;
    NTSettingsCollection& operator=(const NTSettingsCollection&) = delete;

    CollectionNotifier* getNotifier() const { return notifier.get(); }
    QString getFilePath() const { return filePath; }
    void setFilePath(const QString& path) { filePath = path; }
    bool getAutoSave() const { return autoSave; }
    void setAutoSave(bool value) { autoSave = value; }

    int count() const { return items.size(); }
    T* at(int index) const { return index >= 0 && index < items.size() ? items[index] : nullptr; }
    const QList<T*>& list() const { return items; }
    int indexOf(T* item) const { return items.indexOf(item); }

    // Takes ownership.
    void append(T* item)
    {
        // The same pointer must not be appended twice: each entry of the list is deleted by the
        // destructor.
        items.append(item);
        reconnectItems(false, false);
        emit notifier->itemAdded(items.size() - 1);
        emit notifier->collectionChanged();
    }

    bool remove(T* item)
    {
        const int index = items.indexOf(item);
        if (index < 0)
            return false;
        removeAt(index);
        return true;
    }

    // Takes the item out of the list without deleting it; the caller owns it then.
    T* take(int index)
    {
        if (index < 0 || index >= items.size())
            return nullptr;
        T* item = items.takeAt(index);
        QObject::disconnect(item, &NTSettings::propertyChanged, notifier.get(),
                            &CollectionNotifier::onItemChangedProperty);
        reconnectItems(false, false);
        // The index is the place the item had before; by now the following item, if there is one,
        // has moved into it.
        emit notifier->itemRemoved(index);
        emit notifier->collectionChanged();
        return item;
    }

    void removeAt(int index)
    {
        if (index < 0 || index >= items.size())
            return;
        T* item = items.takeAt(index);
        QObject::disconnect(item, &NTSettings::propertyChanged, notifier.get(),
                            &CollectionNotifier::onItemChangedProperty);
        delete item;
        reconnectItems(false, false);
        emit notifier->itemRemoved(index);
        emit notifier->collectionChanged();
    }

    void clear()
    {
        // Disconnecting comes first, while the items still exist. The list is emptied before the
        // signals, so listeners see a count of 0.
        reconnectItems(false, true);
        qDeleteAll(items);
        items.clear();
        emit notifier->collectionCleared();
        emit notifier->collectionChanged();
    }

    // Replaces the items without deleting the old ones' replacements twice.
    void replaceItems(const QList<T*>& newItems)
    {
        reconnectItems(false, true);
        qDeleteAll(items);
        // The collection owns the new objects from here on, so the caller must not delete them.
        // Listeners get one collectionChanged and no itemAdded for each item.
        items = newItems;
        reconnectItems(true, false);
    }

    void reconnectItems(bool emitChanged, bool disconnectOnly)
    {
        for (T* item : std::as_const(items)) {
            // Disconnecting before connecting leaves exactly one connection per item, however
            // often this runs. Without it each append would add another one to the items already
            // in the list, and a single change would be reported several times.
            QObject::disconnect(item, &NTSettings::propertyChanged, notifier.get(),
                                &CollectionNotifier::onItemChangedProperty);
            // Queued delivery runs the notifier's slot later from the event loop, not inside the
            // setter that changed the property.
            if (!disconnectOnly)
                QObject::connect(item, &NTSettings::propertyChanged, notifier.get(),
                                 &CollectionNotifier::onItemChangedProperty,
                                 Qt::QueuedConnection);
        }
        if (emitChanged)
            emit notifier->collectionChanged();
    }

    QString toXmlString() const
    {
        // QList<T*> does not convert to QList<NTSettings*>, so the pointers are copied into a list
        // of the base type; the objects stay the same.
        QList<NTSettings*> plain(items.cbegin(), items.cend());
        return ComponentWriter::write(plain);
    }

    // Every start element other than the "Component" wrapper becomes a new item.
    void loadFromXmlString(const QString& xml)
    {
        QList<T*> loaded;
        QXmlStreamReader reader(xml);
        reader.readNext();
        while (!reader.atEnd() && !reader.hasError()) {
            if (reader.tokenType() != QXmlStreamReader::StartElement
                || reader.name() == QLatin1String("Component")) {
                reader.readNext();
                continue;
            }
            // The name is copied because reader.name() is only a view that changes once the reader
            // moves on.
            const QString className = reader.name().toString();
            T* item = new T();
            // This call has to move the reader past the start element, since the loop does not
            // step on by itself after an item.
            item->metaDescriptor()->loadXmlContent(className, reader);
            loaded.append(item);
        }
        replaceItems(loaded);
    }

    bool load()
    {
        QFile file(filePath);
        // With no path or a file that does not open, the present items stay as they are.
        if (filePath.isEmpty() || !file.open(QIODevice::ReadOnly))
            return false;
        loadFromXmlString(QString::fromUtf8(file.readAll()));
        return true;
    }

    bool save() const
    {
        if (filePath.isEmpty())
            return false;
        QList<NTSettings*> plain(items.cbegin(), items.cend());
        return NTSettings::saveListFromString(plain, filePath);
    }

private:
    // Reaches the protected list writer of NTSettings.
    struct ComponentWriter : NTSettings
    {
        static QString write(QList<NTSettings*>& list) { return writeComponentsToString(list); }
    };

    void autoSaveNow()
    {
        if (autoSave && !filePath.isEmpty())
            save();
    }

    // A QObject of its own carries the signals because moc does not support class templates.
    std::unique_ptr<CollectionNotifier> notifier = std::make_unique<CollectionNotifier>();
    QList<T*> items;
    QString filePath;
    bool autoSave = false;
};
