#pragma once

#include "core/settings/AbstractMetaDescriptor.h"
#include "core/settings/NTSettings.h"
#include "core/settings/NTSettingsCollection.h"
#include "video/network/NetworkCameraSettings.h"

#include <QMetaObject>
#include <QString>

// The process-wide list of network cameras, kept in "NetworkCameras.xml" as
// the one stored property Cameras: the list written as a "Component" document.
class NetworkCameraManagerSettings : public NTSettings
{
    Q_OBJECT
    Q_PROPERTY(QString Cameras READ getCameras WRITE setCameras NOTIFY changedCameras)
    Q_CLASSINFO("CamerasEditable", "true")
    Q_CLASSINFO("CamerasNotVisible", "true")

public:
    static constexpr const char* FileName = "NetworkCameras.xml";

    explicit NetworkCameraManagerSettings(QString filePath = QString::fromLatin1(FileName),
                                          QObject* parent = nullptr);
    ~NetworkCameraManagerSettings() override;

    // Created and read from its file on the first call; never destroyed.
    static NetworkCameraManagerSettings* Instance();

    NTSettingsCollection<NetworkCameraSettings>* collection() const { return cameras; }

    QString getCameras() const;
    // Rebuilds the list from the text; from then on every change of a camera
    // or of the list saves the file.
    void setCameras(QString xml);

signals:
    void changedCameras(QString value);

private:
    NTSettingsCollection<NetworkCameraSettings>* cameras = nullptr;
    QMetaObject::Connection itemChangeConnection;
    QMetaObject::Connection collectionChangeConnection;
};
