/*
 * Keeps a scene's item list as one text property and reports each item or list change as a change
 * of that property.
 */
#include "display/scene/VisualSetup.h"

VisualSetup::VisualSetup(QString file, QObject* parent)
    : NTSettings(std::move(file), true, parent, XML)
{
    linkItems();
}

VisualSetup::~VisualSetup()
{
    // The handlers capture this, so they are cut off before the items member is destroyed.
    disconnect(itemChanged);
    disconnect(listChanged);
}

QString VisualSetup::getDeviceItems() const
{
    return items.toXmlString();
}

void VisualSetup::setDeviceItems(QString text)
{
    items.loadFromXmlString(text);
    linkItems();
}

void VisualSetup::linkItems()
{
    // This runs again after each load; dropping the old pair first keeps one change from being
    // reported several times.
    disconnect(itemChanged);
    disconnect(listChanged);
    CollectionNotifier* notifier = items.getNotifier();
    const auto save = [this] { changedProperty(QStringLiteral("DeviceItems")); };
    itemChanged = connect(notifier, &CollectionNotifier::itemAnyPropertyChanged, this, save);
    listChanged = connect(notifier, &CollectionNotifier::collectionChanged, this, save);
}

VisualDeviceItem* VisualSetup::findItem(const QString& title) const
{
    for (VisualDeviceItem* item : items.list()) {
        if (item->getTitle() == title)
            return item;
    }
    return nullptr;
}

QString VisualSetup::FileNameForPage(const QString& pageName)
{
    return QStringLiteral("Visual") + pageName + QStringLiteral(".xml");
}
