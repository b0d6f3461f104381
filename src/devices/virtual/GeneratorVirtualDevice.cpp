/*
 * Turns elapsed time into blocks of synthetic samples. On each timer tick the pacer says how many
 * samples are due, nextBlock fills one list per channel for the current signal type and adds noise
 * and mains hum, and the block is emitted. Phase counters and the ECG cache outlive a block, so a
 * wave goes on across block borders. Signal parameters act from the next block, while names and
 * rate pass through applyShape, which holds them back during a record. Settings have to come
 * before start: samplesPerMs begins at 0, and until it is set a tick emits nothing.
 */
#include "devices/virtual/GeneratorVirtualDevice.h"

#include "core/console/GlobalConsole.h"
#include "core/threads/NTimer.h"
#include "core/text/TextHelper.h"
#include "devices/virtual/VirtualDevicesSettings.h"

#include <QMetaType>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Compared after a whole block, so the 64-bit counter may pass it by up to one block. At 1000
// samples a second it is reached after about 24.8 days, and the phase then starts again from 0.
constexpr qint64 SineCounterLimit = 2147483646;

// One segment of the ECG beat template: v(x) = a x^2 + b x + c + A sin(w x + phi) + A
// over x in [0, 1), covering [from, to) percent of the beat.
struct EcgSegment
{
    // The extra "+ A" lifts the sine so that it runs from 0 to 2A: the P wave with A = 0.05 starts
    // at 0 and peaks at 0.1 for x = 0.5.
    double from, to, a, b, c, amplitude, omega, phase;
};

constexpr double Pi = 3.14159265358979323846;

// Rows must stay in order and without gaps, since rebuildEcgCache appends them one after another.
// Their ends meet as well: R rises from -0.1 to 1.0, R fall goes from 1.0 to -0.4, and S returns
// from -0.4 to 0.
const EcgSegment EcgTemplate[] = {
    {0, 15, 0, 0, 0, 0.05, 2 * Pi, -Pi / 2},  // P wave
    {15, 25, 0, 0, 0, 0, 0, 0},               // PR
    {25, 27, 0, -0.1, 0, 0, 0, 0},            // Q
    {27, 29, 0, 1.1, -0.1, 0, 0, 0},          // R rise
    {29, 31, 0, -1.4, 1.0, 0, 0, 0},          // R fall
    {31, 33, 0, 0.4, -0.4, 0, 0, 0},          // S
    {33, 45, 0, 0, 0, 0, 0, 0},               // ST
    {45, 60, 0, 0, 0, 0.1, Pi, -Pi / 2},      // T rise
    {60, 70, 0, 0, 0, 0.1, Pi, Pi / 2},       // T fall
    {70, 100, 0, 0, 0, 0, 0, 0},              // TP
};

void registerGeneratorType()
{
    // The static local runs the registration once, when the first generator is constructed, and
    // not again for later ones.
    static const bool registered = [] {
        qRegisterMetaType<GeneratorVirtualDevice::GeneratorType>("GeneratorType");
        return true;
    }();
    Q_UNUSED(registered);
}

// Key names of the signal types, listed for the translation tools; the settings editor
// looks them up in the context of the enumeration.
[[maybe_unused]] const char* const GeneratorTypeNames[] = {
    QT_TRANSLATE_NOOP("GeneratorType", "Sine"),
    QT_TRANSLATE_NOOP("GeneratorType", "Saw"),
    QT_TRANSLATE_NOOP("GeneratorType", "Random"),
    QT_TRANSLATE_NOOP("GeneratorType", "Meander"),
    QT_TRANSLATE_NOOP("GeneratorType", "DoubleSine"),
    QT_TRANSLATE_NOOP("GeneratorType", "ModulatedSine"),
    QT_TRANSLATE_NOOP("GeneratorType", "ECG"),
};

}

GeneratorVirtualDevice::GeneratorVirtualDevice(QObject* parent)
    : AbstractDevice(parent)
{
    registerGeneratorType();
    m_name = deviceName;
    timer = new NTimer(this);
    timer->setInterval(TickMs);
    connect(timer, &QTimer::timeout, this, &GeneratorVirtualDevice::onDataTimer);
}

GeneratorVirtualDevice::~GeneratorVirtualDevice() = default;

QString GeneratorVirtualDevice::deviceType()
{
    return deviceName;
}

// An empty function brings back the pacer's own clock. Either way the last tick is forgotten, so
// unless start runs in between, the next tick delivers nothing.
void GeneratorVirtualDevice::setClock(std::function<qint64()> value)
{
    pacer.setClock(std::move(value));
}

void GeneratorVirtualDevice::setSettings(VirtualDevicesSettings* settings)
{
    if (!settings)
        return;
    setSettings(settings->getGeneratorSamplingRate(), settings->getGeneratorBaseFrequency(),
                settings->getGeneratorFrequencyIncrement(), settings->getGeneratorAmplitude(),
                TextHelper::splitAndTrim(settings->getGeneratorChannelNames(),
                                         QStringLiteral(",")),
                settings->getSignalType(), settings->getGeneratorSecondFrequency(),
                settings->getWhiteNoiseAmplitude(), settings->getAmplitude50Hz());
    // The other overload has no heart parameters, so a direct call of it keeps the earlier ones.
    // No cache reset is needed here, as fillEcg compares these values itself.
    heartRate = settings->getGeneratorECGbpm();
    heartRateVariability = settings->getGeneratorECGHRV();
}

void GeneratorVirtualDevice::setSettings(double rate, double base, double increment,
                                         double amplitude, QStringList names, int signalType,
                                         double secondValue, double noise, double mains50)
{
    baseFrequency = base;
    frequencyIncrement = increment;
    m_amplitude = amplitude;
    noiseAmplitude = noise;
    mainsAmplitude = mains50;
    // One setting serves two types: a second value of 2 becomes secondFrequency for DoubleSine,
    // modulationFrequency for ModulatedSine, and is dropped for the rest. setSignalType does not
    // touch either of them.
    secondFrequency = signalType == DoubleSine ? secondValue : 0;
    modulationFrequency = signalType == ModulatedSine ? secondValue : 0;
    type = GeneratorType(signalType);
    // Comes last, so listeners of channelsChanged already find the new type and amplitude. During
    // a record only the names and the rate wait; everything set above acts at once.
    applyShape(names, rate);
}

void GeneratorVirtualDevice::informRecordStarted(const QString&)
{
    recording = true;
}

void GeneratorVirtualDevice::informRecordFinished()
{
    // Must be cleared before applyShape runs, or the waiting shape would just be queued again.
    recording = false;
    if (std::exchange(waitingShape, false))
        applyShape(waitingNames, waitingRate);
}

void GeneratorVirtualDevice::applyShape(const QStringList& names, double rate)
{
    // The rate is stored through a cast to float, so it is compared that way too; 250.1 as a
    // double would differ from its stored value every time.
    const bool changed = names != m_channelNames || float(rate) != m_samplingRate;
    if (recording) {
        // Repeating the request that already waits writes no second message. Asking for the shape
        // in use clears waitingShape, so going from A,B to A,B,C and back leaves nothing to apply.
        const bool told = waitingShape && names == waitingNames && rate == waitingRate;
        waitingShape = changed;
        waitingNames = names;
        waitingRate = rate;
        if (changed && !told)
            GlobalConsole::writeItem(
                tr("%1 records: its new channels and rate apply once the record has ended.")
                    .arg(name()));
        return;
    }
    // Samples due at the old rate are not counted at the new one; any other change keeps
    // the timing, so a record loses no samples to it.
    if (changed)
        pacer.restart();
    m_samplingRate = float(rate);
    if (rate > 0)
        samplesPerMs = rate / 1000;
    m_channelNames = names;
    m_channelCount = int(names.size());
    // Emitted after names, count and rate are stored, so a listener that reads them gets the new
    // shape.
    if (changed)
        emit channelsChanged();
}

void GeneratorVirtualDevice::setFrequency(double rate)
{
    applyShape(m_channelNames, rate);
}

void GeneratorVirtualDevice::setBaseFreq(double hz)
{
    baseFrequency = hz;
}

void GeneratorVirtualDevice::setFreqIncrement(double hz)
{
    frequencyIncrement = hz;
}

void GeneratorVirtualDevice::setAmplitude(double microvolts)
{
    m_amplitude = microvolts;
}

void GeneratorVirtualDevice::setNoiseAmp(double microvolts)
{
    noiseAmplitude = microvolts;
}

void GeneratorVirtualDevice::setAmp50Hz(double microvolts)
{
    mainsAmplitude = microvolts;
}

void GeneratorVirtualDevice::setSignalType(int value)
{
    type = GeneratorType(value);
}

void GeneratorVirtualDevice::setChannelNames(QStringList names)
{
    // The stored rate compares equal to itself, so only different names count as a change and
    // restart the pacer.
    applyShape(names, m_samplingRate);
}

void GeneratorVirtualDevice::setHeartRate(double bpm)
{
    heartRate = bpm;
}

// Longest beat interval divided by the shortest; rebuildEcgCache clamps it to 1..2, so the initial
// 0.5 acts as 1, an even rhythm.
void GeneratorVirtualDevice::setHeartRateVariability(double ratio)
{
    heartRateVariability = ratio;
}

void GeneratorVirtualDevice::open()
{
    start(0);
}

// The argument is unused: the pace is the one applyShape has set.
bool GeneratorVirtualDevice::start(int)
{
    // A restart must not deliver the whole pause as one block.
    pacer.restart();
    timer->start();
    setConnectedState(CONNECTED);
    return true;
}

// Only ends the ticks. The waveform counters stay, so a later start continues the signal where it
// broke off.
bool GeneratorVirtualDevice::stop()
{
    timer->stop();
    return true;
}

void GeneratorVirtualDevice::close()
{
    timer->stop();
}

void GeneratorVirtualDevice::onDataTimer()
{
    // Asked even when there are no channels, so that time does not pile up. At 250 Hz a 50 ms tick
    // holds 12.5 samples: the first gives 12, the next 13 with the carried half.
    samplesThisTick = pacer.next(samplesPerMs);
    if (samplesThisTick <= 0 || m_channelCount == 0)
        return;
    emitSample(nextBlock(samplesThisTick));
}

QList<QList<float>> GeneratorVirtualDevice::nextBlock(int n)
{
    // Starts as zeros, so a filler that returns early leaves a flat line. A negative n gives empty
    // channels instead of a huge size.
    QList<QList<float>> block(m_channelCount, QList<float>(std::max(n, 0), 0.0f));
    if (n <= 0)
        return block;
    switch (type) {
    case Sine:
    case DoubleSine:
    case ModulatedSine:
        fillSines(block, n);
        break;
    case Saw:
        fillSaw(block, n);
        break;
    // Returns at once: neither noise nor mains is added to random samples.
    case Random:
        fillRandom(block, n);
        return block;
    case Meander:
        fillMeander(block, n);
        break;
    case ECG:
        fillEcg(block, n);
        break;
    }
    if (noiseAmplitude > 0) {
        for (QList<float>& channel : block) {
            for (float& value : channel)
                value += float(randomDouble(-noiseAmplitude, noiseAmplitude));
        }
    }
    if (mainsAmplitude > 0 && m_samplingRate > 0) {
        for (QList<float>& channel : block) {
            // 100 Pi per second is 50 Hz, a period of 20 samples at 1000 Hz. The counter moves on
            // once per block, after the loop, so the hum has the same phase in all channels.
            for (int i = 0; i < n; ++i)
                channel[i] += float(mainsAmplitude
                                    * std::cos(100 * Pi * double(mainsCounter + i)
                                               / double(m_samplingRate)));
        }
        mainsCounter += n;
    }
    return block;
}

double GeneratorVirtualDevice::randomDouble(double low, double high)
{
    // The top 53 bits fill a double's mantissa exactly, giving u in [0, 1). The standard fixes the
    // engine's sequence but not that of its distributions, so this form repeats on every platform.
    const double u = double(random() >> 11) * 0x1.0p-53;
    return low + (high - low) * u;
}

int GeneratorVirtualDevice::periodSamples(int channel) const
{
    const double frequency = baseFrequency + channel * frequencyIncrement;
    // Written as a negation so that NaN ends here too, as do zero and negative frequencies.
    if (!(frequency > 0))
        return 2;
    const double period = std::trunc(double(m_samplingRate) / frequency);
    // 125 Hz at 10 Hz gives 12.5, cut to 12. The upper bound comes before the cast because a
    // double beyond int's range has no defined conversion.
    return int(std::clamp(period, 2.0, double(std::numeric_limits<int>::max())));
}

void GeneratorVirtualDevice::fillSines(QList<QList<float>>& block, int n)
{
    const double fs = m_samplingRate;
    if (!(fs > 0))
        return;
    for (int k = 0; k < block.size(); ++k) {
        const double fk = baseFrequency + k * frequencyIncrement;
        const double second = k * frequencyIncrement + secondFrequency;
        float* out = block[k].data();
        for (int i = 0; i < n; ++i) {
            // Scaled by 2 Pi / fs, so a frequency in Hz can multiply it directly: at 125 Hz a 10
            // Hz wave moves about 0.5 rad per sample.
            const double t = 2 * Pi / fs * double(i + sineCounter);
            double v = std::cos(fk * t);
            // The sum reaches twice the amplitude where both cosines peak. The modulation takes
            // the absolute value, so 2 Hz gives 4 swells a second.
            if (type == DoubleSine)
                v += std::cos(second * t);
            else if (type == ModulatedSine)
                v *= std::fabs(std::cos(modulationFrequency * t));
            out[i] = float(v * m_amplitude);
        }
    }
    sineCounter += n;
    if (sineCounter > SineCounterLimit)
        sineCounter = 0;
}

void GeneratorVirtualDevice::fillSaw(QList<QList<float>>& block, int n)
{
    if (sawCounters.size() != block.size())
        sawCounters = QList<int>(block.size(), 0);
    for (int k = 0; k < block.size(); ++k) {
        const int period = periodSamples(k);
        int& counter = sawCounters[k];
        // A shorter period after a settings change must not start with a spike.
        if (counter >= period)
            counter = 0;
        for (int i = 0; i < n; ++i) {
            // Climbs from 0 to one step below the amplitude: 240 over a period of 12 gives 0, 20,
            // up to 220, then 0 again.
            block[k][i] = float(m_amplitude * counter / period);
            if (++counter >= period)
                counter = 0;
        }
    }
}

void GeneratorVirtualDevice::fillMeander(QList<QList<float>>& block, int n)
{
    if (meanderCounters.size() != block.size()) {
        meanderCounters = QList<int>(block.size(), 0);
        meanderLevels = QList<bool>(block.size(), false);
    }
    for (int k = 0; k < block.size(); ++k) {
        // This many samples pass at each level, so a full cycle takes twice as long: 12 low, then
        // 12 high at 125 Hz and 10 Hz. The levels are 0 and the amplitude, beginning low.
        const int half = periodSamples(k);
        int& counter = meanderCounters[k];
        bool& high = meanderLevels[k];
        if (counter >= half)
            counter = 0;
        for (int i = 0; i < n; ++i) {
            block[k][i] = high ? float(m_amplitude) : 0.0f;
            if (++counter >= half) {
                counter = 0;
                high = !high;
            }
        }
    }
}

void GeneratorVirtualDevice::fillRandom(QList<QList<float>>& block, int n)
{
    for (QList<float>& channel : block) {
        for (int i = 0; i < n; ++i)
            channel[i] = float(randomDouble(-m_amplitude, m_amplitude));
    }
}

void GeneratorVirtualDevice::rebuildEcgCache()
{
    ecgCache.clear();
    ecgPosition = 0;
    ecgCacheRate = m_samplingRate;
    ecgCacheHeartRate = heartRate;
    ecgCacheVariability = heartRateVariability;
    const double fs = m_samplingRate;
    // The cache stays empty for such values, and fillEcg then leaves the zeros in place.
    if (!(fs > 0) || !(heartRate > 0))
        return;
    const double period = 60.0 / heartRate;
    const double variability = std::clamp(heartRateVariability, 1.0, 2.0);
    const double shortest = period / variability;

    QList<double> beat;
    for (const EcgSegment& s : EcgTemplate) {
        // Subtracting cut borders keeps rounding from adding up over the segments. With 125
        // samples to a beat, P ends at 18.75 and PR at 31.25, so they get 18 and 31 - 18 = 13.
        const int n = int(std::trunc(s.to * fs * shortest / 100))
                      - int(std::trunc(s.from * fs * shortest / 100));
        for (int j = 0; j < n; ++j) {
            const double x = double(j) / n;
            beat.append(s.a * x * x + s.b * x + s.c
                        + s.amplitude * std::sin(s.omega * x + s.phase) + s.amplitude);
        }
    }
    for (int m = 0; m < 60; ++m) {
        // Swings from the longest interval at m = 0 to the shortest at m = 30 and back, so the
        // cache loops smoothly. At 60 bpm and variability 1.25 that is 1.0 s to 0.8 s. The beat is
        // built for the shortest, so it fits each slot and zeros fill the rest.
        const double interval =
            fs * ((std::cos(2 * Pi * m / 60) * 0.5 + 0.5) * (period - shortest) + shortest);
        const qsizetype slotStart = ecgCache.size();
        ecgCache.append(beat);
        while (double(ecgCache.size() - slotStart) < interval)
            ecgCache.append(0.0);
    }
}

void GeneratorVirtualDevice::fillEcg(QList<QList<float>>& block, int n)
{
    // The setters only store values, so the comparison is made here for each block. A rebuild
    // restarts the series; the amplitude is no part of it, being applied on output.
    if (ecgCache.isEmpty() || ecgCacheHeartRate != heartRate
        || ecgCacheVariability != heartRateVariability || ecgCacheRate != m_samplingRate)
        rebuildEcgCache();
    if (ecgCache.isEmpty())
        return;
    int position = ecgPosition;
    for (QList<float>& channel : block) {
        // Every channel starts from the same position and so carries the same trace; the position
        // is saved once, after the last.
        position = ecgPosition;
        for (int i = 0; i < n; ++i) {
            channel[i] = float(ecgCache[position] * m_amplitude);
            if (++position >= ecgCache.size())
                position = 0;
        }
    }
    ecgPosition = position;
}
