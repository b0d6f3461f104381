#pragma once

#include <QBluetoothDeviceInfo>
#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>

#include "analysis/indices/CustomBCIAlgorithm.h"
#include "devices/acquisition/CortexBCIProcessing.h"
#include "devices/acquisition/CortexCore.h"
#include "support/FakeDevice.h"

// Shared by the acquisition-core tests: the core with its protected parts in reach, the
// Bluetooth tables of the headsets and belts with fake devices in place of the classes,
// indices and per-sample processors that count what they were given, and sine blocks.
namespace CortexFixture {

class OpenCore : public CortexCore
{
public:
    using CortexCore::addDevice;
    using CortexCore::appendAndCropDataVector;
    using CortexCore::bciProcessings;
    using CortexCore::CortexCore;
    using CortexCore::isAllowedDevice;
    using CortexCore::onDeviceSearchFinished;
    using CortexCore::parseFoundDevice;
    using CortexCore::reconnectToDevice;
    using CortexCore::setIsRecording;
};

// The tables as the headset and belt classes give them; fake devices with the
// advertised name and the channel count of its kind.
inline CortexBluetoothCatalog catalog()
{
    CortexBluetoothCatalog c;
    c.headsetNames = {"Zumelo", "QV", "Sorvika", "Lumerid", "Sorvika", "Lumerid", "Lume-rid",
                      "CalyoV", "Calyo-V"};
    c.beltNames = {"OV2", "EMG-TROV", "ECG-TROV", "QV16"};
    c.headset1 = {"O1"};
    c.headset2 = {"O1", "O2"};
    c.headset4 = {"O1", "Fp1", "Fp2", "O2"};
    c.headset6 = {"O1", "T3", "Fp1", "Fp2", "T4", "O2"};
    c.headset8 = {"O1", "P3", "C3", "F3", "F4", "C4", "P4", "O2"};
    c.ecgHeadset1 = {"ECG"};
    c.ecgHeadset2 = {"ECG", "ECG2"};
    c.belt16 = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4",
                "O1",  "O2",  "T7", "T8", "Fz", "Cz", "Pz", "Aux"};
    c.belt21 = {"Fp1", "Fp2", "F3", "F4", "C3", "C4", "P3", "P4", "O1", "O2",
                "F7",  "F8",  "T3", "T4", "T5", "T6", "Fz", "Cz", "Pz"};
    c.makeHeadset = [c](const QBluetoothDeviceInfo& info, QObject* parent) -> AbstractDevice* {
        return new FakeDevice(info.name(), c.headset8, 125, parent);
    };
    c.makeBelt = [c](const QBluetoothDeviceInfo& info, QObject* parent) -> AbstractDevice* {
        return new FakeDevice(info.name(), c.belt16, 250, parent);
    };
    return c;
}

// An index of one input kind that returns how often it ran.
class CountingIndex : public CustomBCIAlgorithm
{
public:
    CountingIndex(const QString& name, CustomBCIAlgorithm_DataType type)
    {
        setName(name);
        m_dataType = type;
    }
    void updateChannelInfo(QList<QString> names) override
    {
        CustomBCIAlgorithm::updateChannelInfo(names);
        seenNames = names;
    }

    int runs = 0;
    QList<QString> seenNames;

protected:
    double internalProcessData(QList<QList<float>>&) override { return ++runs; }
    double internalProcessSpectrum(QList<QList<float>>&, float, QList<int>) override
    {
        return ++runs;
    }
    double internalProcessRhythms(QList<StandardRhythmSample>&) override { return ++runs; }
    double internalProcessResults(QMap<QString, double>&) override { return ++runs; }
};

// Sums the channels of every tick.
class SumProcessing : public CortexBCIProcessing
{
public:
    float processSample(QList<float>& sample) override
    {
        float sum = 0;
        for (float v : sample)
            sum += v;
        ++ticks;
        return sum;
    }
    void reset() override { ticks = 0; }
    void setChannelNames(QList<QString>) override {}
    void setSamplingRate(float) override {}

    int ticks = 0;
};

// n samples per channel of amplitude · sin(2π f t), starting at sample `from`.
inline QList<QList<float>> sines(int channels, int n, float rate, float frequency,
                                 float amplitude, qint64 from = 0)
{
    QList<QList<float>> block(channels);
    for (int c = 0; c < channels; ++c) {
        block[c].resize(n);
        for (int i = 0; i < n; ++i)
            block[c][i] = amplitude * float(std::sin(2 * M_PI * frequency * double(from + i) / rate));
    }
    return block;
}

} // namespace CortexFixture
