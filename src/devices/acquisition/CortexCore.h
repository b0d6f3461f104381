#pragma once

#include <QBluetoothDeviceInfo>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

#include "core/connections/ConnectionHelper.h"
#include "devices/acquisition/CortexBluetoothCatalog.h"
#include "devices/acquisition/CortexChain.h"
#include "devices/acquisition/CortexRecorder.h"
#include "files/zmd/ZMDWriter.h"
#include "signal/channels/MontageChannel.h"
#include "signal/values/CortexDataResult.h"
#include "signal/values/DeviceInfo.h"
#include "signal/values/PatientInfo.h"
#include "signal/values/StandardRhythmSample.h"
#include "signal/values/TimestampedData.h"

class AbstractDevice;
class AbstractFilter;
class CortexBCIProcessing;
class CustomBCIAlgorithm;
class GeneratorVirtualDevice;
class EDFVirtualDevice;
class MontageList;
class QBluetoothDeviceDiscoveryAgent;
class VirtualDevicesSettings;

// Acquisition from one device in one object: finds devices (Bluetooth headsets and belts,
// the signal generator and the EDF replay), starts one with a montage, turns its blocks
// into filtered channels, spectra, rhythm values, signal quality, two normalised meta
// indices and user-defined indices, and records them. The application's live pages use
// their per-device processors instead; this is for hosts that want it all in one place.
// Everything runs on the thread that owns the core; the sample buffers are guarded by
// one mutex that no signal is emitted under.
class CortexCore : public QObject
{
    Q_OBJECT
public:
    enum Filters { HPF = 0, LPF = 1, BSF = 2 };
    Q_ENUM(Filters)
    enum MetaIndexes { Meditation = 0, Concentration = 1 };
    Q_ENUM(MetaIndexes)

    // Channels the core builds take the cascade orders instead of the IIR ones.
    static inline bool Use_FIR = true;
    // Advertising-name prefixes a Bluetooth search accepts; filled from the catalog when
    // the first core is made or the catalog is set, if still empty.
    static inline QList<QString> ALLOWED_DEVICES;

    // The Bluetooth device classes, handed in by whoever links them.
    static void setBluetoothCatalog(CortexBluetoothCatalog catalog);
    static const CortexBluetoothCatalog& bluetoothCatalog();

    explicit CortexCore(QObject* parent = nullptr);
    ~CortexCore() override;

    // Time source of blocks, records and log items (ms since the epoch), for tests.
    void setClock(std::function<qint64()> clock);
    // The agent of the Bluetooth search, living on the application's thread; not owned.
    // Without one only virtual devices are found.
    void setDiscoveryAgent(QBluetoothDeviceDiscoveryAgent* agent);

    // Data path.
    CortexDataResult addDataChannelWise(QList<QList<float>> block);
    // Channel-major samples: channel k is data[k·n .. k·n + n − 1] with n = size / channels.
    CortexDataResult addData(QList<float> data);
    void recreateDataAndFilters(bool unused = false);
    bool startSpectrumCalculation(float windowSeconds, float stepSeconds, float hanningPercent);
    bool startMetaIndexMetering(int index, QList<int> channels, float startLow, float startTop,
                                float lowMin, float lowMax, float topMin, float topMax,
                                int history, int lowHistory, int topHistory, int partialLimit,
                                bool limitTo100);
    bool startMetaIndexMetering(int index, QString channelNames, float startLow,
                                float startTop, float lowMin, float lowMax, float topMin,
                                float topMax, int history, int lowHistory, int topHistory,
                                int partialLimit, bool limitTo100);
    void stopMetaIndexMetering(int index);
    QList<QList<float>> grabFilteredData();
    QList<QList<float>> grabOriginalData();
    QList<TimestampedData> grabSpectrumData();
    QList<QList<StandardRhythmSample>> grabLastStandardRhythms();
    QList<RhythmNormSample> grabMetaIndexData(int index);

    // Device search and connection.
    bool startDeviceSearch();
    void stopDeviceSearch();
    bool startDevice(DeviceInfo info, QList<MontageChannel> montage, int channelCount);
    bool startDeviceBySerialNumber(QString serialNumber, QList<MontageChannel> montage);
    bool createDevice(int channelCount, float samplingRate);
    bool createDevice(QList<QString> channelNames, float samplingRate);
    void stopDevice();
    // One montage of the device's channels; the caller owns the list.
    static QList<MontageList*> defaultMontages(DeviceInfo info, float lpf, float hpf, float bsf);

    // Recording.
    QString startRecord(QString path, bool flag);
    QString startRecordWithMedia(QString path, bool, bool, bool flag);
    QList<QString> stopRecord();
    bool pauseRecord();
    bool continueRecord(QString reason);
    int addAnnotation(QString text, int onsetMs, int durationMs);
    bool addLogItem(QVariant value, QString key, QDateTime time);
    bool addFileToRecord(QString suffix, QByteArray data);

    // Plain getters.
    float getLPF() const { return defaults.lpf; }
    float getHPF() const { return defaults.hpf; }
    float getBSF() const { return defaults.bsf; }
    float getBSF2() const { return defaults.bsf2; }
    int getLPFOrder() const { return defaults.lpfOrder; }
    int getHPFOrder() const { return defaults.hpfOrder; }
    int getLPFOrderFIR() const { return defaults.lpfOrderFIR; }
    int getHPFOrderFIR() const { return defaults.hpfOrderFIR; }
    void getFilters(float& lpf, float& hpf, float& bsf, float& bsf2) const;
    float getSpectrumFrequencyStep() const { return chain.spectrumFrequencyStep; }
    float getSpectrumWindowSeconds() const { return chain.spectrumWindowSeconds; }
    float getSpectrumWindowStepSeconds() const { return chain.spectrumWindowStepSeconds; }
    float getSpectrumHanningPercent() const { return chain.spectrumHanningPercent; }
    float getCurrentDeviceFrequency() const { return chain.frequency; }
    int getStorageTimeSeconds() const { return int(chain.storageSeconds); }
    float currentRecordDuration() const { return float(recorder->durationSeconds()); }
    bool isDeviceStarted() const { return m_deviceStarted; }
    bool isDataGrabModeEnabled() const { return chain.grabMode; }
    bool isRecording() const { return recorder->isRecording(); }
    bool isRecordPaused() const { return recorder->isPaused(); }
    bool isSearchingDevices() const { return searchingDevices; }
    bool isBluetoothOn() const { return bluetoothOn; }
    AbstractDevice* currentDevice() const { return m_currentDevice; }
    DeviceInfo currentDeviceInfo() const { return m_currentDeviceInfo; }
    DeviceInfo getCurrentDevice() const { return m_currentDeviceInfo; }
    QList<MontageChannel> getCurrentMontage() const { return chain.montage; }
    QList<CustomBCIAlgorithm*> getCustomAlgoritms() const { return chain.customAlgorithms; }
    QMap<QString, double> getCustomAlgorithmResults() const { return chain.customResults; }
    QList<DeviceInfo> getFoundDevices() const { return foundDevices; }
    int getDeviceCount() const { return int(foundDevices.size()); }
    QList<AbstractDevice*> getDeviceList() const { return devices.values(); }
    QList<int> getSignalQuality() const { return chain.signalQuality; }
    QList<TimestampedData> getSpectrumData() const { return chain.spectrumData; }
    QList<StandardRhythmSample> getLastStandardRhythms() const;
    QString lastRecordFileName() const { return recorder->lastRecordFileName(); }
    bool isRecordRawEDF() const { return recorder->isRecordRawEDF(); }
    bool isRecordTDF() const { return recorder->isRecordTDF(); }
    bool isRecordZMD() const { return recorder->isRecordZMD(); }
    QString getDataFolder() const { return recorder->dataFolder(); }
    int getChannelCount() const { return chain.channelCount; }

    // Copies of the shared buffers, taken under the lock.
    QList<QList<float>> getFilteredData();
    QList<QList<float>> getRawData();
    QList<QList<float>> getRawDeviceData();

    // Computed getters.
    QList<AbstractFilter*> getFilters(int channel) const;
    QList<float> getCurrentSpectrumFrequencies() const;
    QList<QList<float>> getLastSpectrum() const;
    float getCurrentMetaIndexLevel(int index) const;
    RhythmNormSample getLastMetaIndexResult(int index) const;
    float getFilter(Filters which, int channel) const;
    double getChannelOffset(int channel) const;
    double getChannelScale(int channel) const;
    double getChannelVisualScale(int channel) const;
    MontageChannel montageChannel(int channel) const;
    QList<QString> getCurrentMontageChannelNames() const;
    int getMontageChannelIndex(QString name) const;
    QList<int> channelIndexesFromNameString(QString names) const;

    // Channel defaults; rebuild applies them to the montage at once.
    void setLPF(float value, bool rebuild);
    void setHPF(float value, bool rebuild);
    void setBSF(float value, bool rebuild);
    void setBSF2(float value, bool rebuild);
    void setLPFOrder(int value, bool rebuild);
    void setHPFOrder(int value, bool rebuild);
    void setLPFOrderFIR(int value, bool rebuild);
    void setHPFOrderFIR(int value, bool rebuild);
    void setFilters(float lpf, float hpf, float bsf, float bsf2);

    // Per montage channel; an index outside the montage is ignored.
    void setFilter(Filters which, int channel, float value, bool rebuild);
    void setChannelOffset(int channel, double value, bool rebuild);
    void setChannelScale(int channel, double value, bool rebuild);
    void setChannelVisualScale(int channel, double value, bool rebuild);
    bool setMontageChannelNames(QList<QString> names);

    void setMeditationRange(float low, float high);
    void setConcentrationRange(float low, float high);
    double getMeditationLow() const { return chain.meditationLow; }
    double getMeditationHigh() const { return chain.meditationHigh; }
    double getConcentrationLow() const { return chain.concentrationLow; }
    double getConcentrationHigh() const { return chain.concentrationHigh; }
    bool isMeditationRangeChanged() const { return chain.meditationRangeChanged; }
    bool isConcentrationRangeChanged() const { return chain.concentrationRangeChanged; }

    void setStorageTimeSeconds(int seconds);
    void setDataFolder(QString folder);
    void enableDataGrabMode(bool on);
    void enableRecordRawEDF(bool on);
    void enableRecordTDF(bool on);
    void enableRecordZMD(bool on);
    void setVirtualDeviceSettings(VirtualDevicesSettings* settings);

    void addCustomBCIAlgorithm(CustomBCIAlgorithm* algorithm);
    bool removeCustomBCIAlgorithm(QString name);
    void clearCustomBCIAlgorithms();

signals:
    void deviceFound(DeviceInfo info);
    void deviceLost(DeviceInfo info);
    void deviceSearchStarted();
    void deviceSearchFinished();
    void deviceStarting();
    void deviceStarted();
    void deviceStartedInfo(DeviceInfo info);
    void deviceStopped();
    void deviceBatteryLevelUpdated(int value);
    void montageChanged();
    void recordStarted(QString path);
    void recordPaused();
    void recordContinued();
    void recordStopped(QStringList paths, float durationSeconds);
    void isRecordingChanged(bool isRecording);
    void recordDurationChanged(float seconds);
    void fillPatientInfoBeforeRecord(PatientInfo& info);
    void newData(QList<float> sampleWiseData, int channels);
    void newChannelWiseData(QList<float> channelWiseData, int channels);
    void newDataByChannel(QList<QList<float>> data);
    void newRawDataByChannel(QList<QList<float>> data);
    void newAnnotation(QString ann, int t);
    void newSignalQuality(QList<int> quality);
    void newCortexDataResult(CortexDataResult result);
    void dataRecreated();
    void newImpedances(QList<double> impedances);
    void stateRecordStarted(int index);
    void stateRecordStopped(int index);
    void stateRecognized(int index);
    void channelVisualScaleChanged(int channel, double scale);
    void fillZMDHeaders(QStringList& list);
    void fillZMDValues(ZMDWriter* writer, int row);

protected slots:
    void onDeviceSearchFinished();
    void onDeviceSearchCanceled();
    bool isAllowedDevice(QString deviceName);
    void parseFoundDevice(QBluetoothDeviceInfo info);
    void addDevice(AbstractDevice* device);

protected:
    void reconnectToDevice(QString name);
    void setIsRecording(bool on);
    static void appendAndCropDataVector(QList<float>& target, QList<float>& source,
                                        int maxCount);

    // Processors run on every filtered block; the core adds none and owns none.
    QList<CortexBCIProcessing*> bciProcessings;
    QString logTag = QStringLiteral("C1");

private:
    void connectSearchSignals();
    void reportVirtualDevices();
    void connectDevice(AbstractDevice* device, const QString& name, bool isVirtual);
    void releaseCurrentDevice();
    void buildMontage(QList<MontageChannel> given, QList<QString> names,
                      const QList<QString>& defaultNames);
    MontageChannel defaultChannel(const QString& name, int position) const;
    QList<QString> channelNamesForCount(const QString& deviceName, int count) const;
    void postToAgent(const char* method);
    // Negative cut-offs count as 0; orders are kept within 1..highest.
    void storeCutOff(float& field, float value, bool rebuild);
    void storeOrder(int& field, int value, int highest, bool rebuild);

    std::function<qint64()> now;
    CortexFilterDefaults defaults;
    CortexChain chain;
    CortexRecorder* recorder = nullptr;

    QPointer<QBluetoothDeviceDiscoveryAgent> discoveryAgent;
    ConnectionHelper searchConnections;
    ConnectionHelper deviceConnections;
    ConnectionHelper settingsConnections;
    VirtualDevicesSettings* virtualDevicesSettings = nullptr;
    QMap<QString, AbstractDevice*> devices;
    GeneratorVirtualDevice* generatorDevice = nullptr;
    EDFVirtualDevice* replayDevice = nullptr;
    bool searchSignalsConnected = false;
    QList<DeviceInfo> foundDevices;
    bool m_deviceStarted = false;
    bool searchingDevices = false;
    bool bluetoothOn = false;
    QString startingDeviceName;
    QString pendingReconnectName;
    AbstractDevice* m_currentDevice = nullptr;
    DeviceInfo m_currentDeviceInfo;
};
