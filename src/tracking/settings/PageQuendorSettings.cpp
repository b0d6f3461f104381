/*
 * Ties a list of camera settings to one stored text property. Reading the property writes the list
 * out as XML and setting it rebuilds the list, while the notifier's signals report a changed entry
 * or list as a change of that property.
 */
#include "tracking/settings/PageQuendorSettings.h"

PageQuendorSettings::PageQuendorSettings(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML),
      collection(new NTSettingsCollection<QuendorModelSettings>())
{
    // Wired from the start, so that a title typed before the file ever held a
    // camera list is saved too.
    connectCollection();
}

PageQuendorSettings::~PageQuendorSettings()
{
    // Disconnected before the delete, so that nothing the collection signals while it goes reaches
    // this half-destroyed object.
    QObject::disconnect(itemChangeConnection);
    QObject::disconnect(collectionChangeConnection);
    delete collection;
}

QString PageQuendorSettings::getQuendors() const
{
    return collection->toXmlString();
}

void PageQuendorSettings::setQuendors(QString xml)
{
    collection->loadFromXmlString(xml);
    connectCollection();
    emit changedQuendors(getQuendors());
}

bool PageQuendorSettings::takeCamera(QuendorModelSettings* entry)
{
    return collection->take(collection->indexOf(entry)) != nullptr;
}

void PageQuendorSettings::connectCollection()
{
    // Called again after each load, so the former connections are dropped first; otherwise one
    // change would be reported twice.
    QObject::disconnect(itemChangeConnection);
    QObject::disconnect(collectionChangeConnection);
    CollectionNotifier* notifier = collection->getNotifier();
    itemChangeConnection = connect(notifier, &CollectionNotifier::itemAnyPropertyChanged, this,
                                   [this] { changedProperty(QStringLiteral("Quendors")); });
    collectionChangeConnection = connect(notifier, &CollectionNotifier::collectionChanged, this,
                                         [this] { changedProperty(QStringLiteral("Quendors")); });
}
