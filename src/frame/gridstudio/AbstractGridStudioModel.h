#pragma once

#include "core/connections/ConnectionHelper.h"
#include "frame/studio/AbstractStudioModel.h"

#include <QDateTime>
#include <QString>

// The global model of acquisition work: the "Records" and "Devices" folders
// of the data folder, one new folder per recording, and the wiring that copies
// the grid-studio settings into the process-wide device defaults.
class AbstractGridStudioModel : public AbstractStudioModel
{
    Q_OBJECT
public:
    explicit AbstractGridStudioModel(QObject* parent = nullptr);

    // The global model, or null when it is of another class.
    static AbstractGridStudioModel* instance();

    // Whether the live pages offer the virtual devices; follows the setting
    // "EnableVirtualDevices" once the settings are connected.
    static inline bool VirtualDevicesEnabled = false;

    QString recordsFolder() const { return recordsFolderPath; }
    QString devicesFolder() const { return devicesFolderPath; }

    // Makes the folder of a new recording, named by its start (the current time when not
    // valid) with milliseconds, "-2", "-3"... after it when an earlier record has that name,
    // and returns its path ending with "/". Empty, with the reason in `error`, when no
    // folder of its own can be made.
    QString newRecordFolder(QString* error = nullptr, const QDateTime& start = QDateTime());

    // Ties the grid-studio settings to the process-wide device defaults and
    // applies them once; run after the settings were read from their file.
    void connectSettings();

signals:
    // The filter defaults were copied; processing chains rebuild on it.
    void globalDeviceSettingsChanged();

private:
    void applyFilterDefaults();
    void applyBeltFrequencies();
    void applyBeltSensors();

    QString recordsFolderPath;
    QString devicesFolderPath;
    ConnectionHelper settingsConnections{QStringLiteral("AbstractGridStudioModel")};
};
