/*
 * Holds the camera list as one XML text property: getCameras writes the collection out, and
 * setCameras reads it back in and then listens to the collection's notifier. A change to a camera
 * or to the list itself is passed on as a change of the Cameras property.
 */
#include "video/network/NetworkCameraManagerSettings.h"

NetworkCameraManagerSettings::NetworkCameraManagerSettings(QString filePath, QObject* parent)
    : NTSettings(std::move(filePath), true, parent, XML),
      cameras(new NTSettingsCollection<NetworkCameraSettings>())
{
}

NetworkCameraManagerSettings::~NetworkCameraManagerSettings()
{
    QObject::disconnect(itemChangeConnection);
    QObject::disconnect(collectionChangeConnection);
    delete cameras;
}

NetworkCameraManagerSettings* NetworkCameraManagerSettings::Instance()
{
    static NetworkCameraManagerSettings* instance = [] {
        auto* settings = new NetworkCameraManagerSettings();
        settings->reload();
        return settings;
    }();
    return instance;
}

QString NetworkCameraManagerSettings::getCameras() const
{
    return cameras->toXmlString();
}

void NetworkCameraManagerSettings::setCameras(QString xml)
{
    cameras->loadFromXmlString(xml);
    // The connections of an earlier call go before new ones are made; otherwise a second call
    // would leave two handlers, and one change would be reported twice.
    QObject::disconnect(itemChangeConnection);
    QObject::disconnect(collectionChangeConnection);
    CollectionNotifier* notifier = cameras->getNotifier();
    itemChangeConnection = connect(notifier, &CollectionNotifier::itemAnyPropertyChanged, this,
                                   [this] { changedProperty(QStringLiteral("Cameras")); });
    collectionChangeConnection = connect(notifier, &CollectionNotifier::collectionChanged, this,
                                         [this] { changedProperty(QStringLiteral("Cameras")); });
    emit changedCameras(getCameras());
}
