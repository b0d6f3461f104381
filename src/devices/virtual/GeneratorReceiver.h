#pragma once

#include <QString>

#include "core/connections/ConnectionHelper.h"
#include "devices/AbstractReceiver.h"

class VirtualDevicesSettings;

// The receiver of kind "Virtual": offers the signal generator and the replay of the EDF
// file named in its settings, and creates them in connect mode when they are on the
// auto-connect list. The devices it creates are its own: removing one deletes it later,
// and the receiver deletes those left when it goes.
class GeneratorReceiver : public AbstractReceiver
{
    Q_OBJECT
public:
    static constexpr const char* GeneratorName = "GeneratorDevice";
    // Owner key of the receiver's look at the EDF file in the reader cache.
    static constexpr const char* ReaderKey = "virtual";

    explicit GeneratorReceiver(QObject* parent = nullptr,
                               QString settingsPath = QStringLiteral("GeneratorSettings.xml"));
    ~GeneratorReceiver() override;

    VirtualDevicesSettings* settings() const { return m_settings; }

    QString receiverType() override;
    QString title() override;
    QString description() override;
    bool isAvailable() override { return true; }
    void startSearch(bool connectMode) override;
    void stopSearch() override {}
    bool isSearching() override { return false; }
    bool isConnectMode() override { return true; }
    int capacity() override { return 10; }
    QIcon icon() override;
    QDialog* settingsDialog() override;
    void connectAutoConnectable() override;
    void releaseDevice(AbstractDevice* device) override;

private:
    void offerReplay(bool connectMode);
    void offerGenerator(bool connectMode);
    bool onAutoConnectList(const QString& name) const;

    VirtualDevicesSettings* m_settings = nullptr;
    ConnectionHelper settingsConnections;
};
