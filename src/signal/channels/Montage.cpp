/*
 * Owns an ordered list of amplifier channels, loads it from JSON or from text with one channel per
 * line, and builds the filters of each channel. Channels handed in as raw pointers belong to the
 * montage from then on; those it returns stay its own, except the one taken out by erase. List
 * positions count from 0, while channel numbers and the ECG set count from 1. Set the sampling
 * rate and the cut-offs before building the filters, and remove the old filters before building
 * them anew.
 */
#include "signal/channels/Montage.h"

#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

Montage::Montage() = default;

// Takes ownership of the channels in the list. Null entries are skipped, so later channels may
// stand at lower positions than in the list.
Montage::Montage(QList<AmplifierChannel*> list)
{
    channels.reserve(list.size());
    for (AmplifierChannel* channel : std::as_const(list))
        push_back(channel);
}

Montage::Montage(QJsonObject json)
{
    fromJson(json);
}

Montage::Montage(QString text)
{
    makeNewListFromFile(text);
}

// The channel objects change owner without being copied, so pointers to them stay valid. The
// source is left with empty names, no channels and a rate of 0.
Montage::Montage(Montage&& other) noexcept
    : fileName(std::exchange(other.fileName, QString())),
      name(std::exchange(other.name, QString())),
      channels(std::exchange(other.channels, {})),
      currentSampleFreq(std::exchange(other.currentSampleFreq, 0.0f))
{
}

void Montage::operator=(const Montage& other)
{
    // Without this check, clearing the list below would destroy the very channels about to be
    // copied.
    if (this == &other)
        return;
    fileName = other.fileName;
    name = other.name;
    channels.clear();
    channels.reserve(other.channels.size());
    // Each channel is copied as a new object without filter objects; createChannelFilterList has
    // to run before the copy has filters.
    for (const auto& channel : other.channels)
        channels.push_back(std::make_unique<AmplifierChannel>(*channel));
}

void Montage::operator=(const Montage* other)
{
    if (other)
        *this = *other;
}

Montage::~Montage()
{
    removeChannelFilterList();
    clearChannel();
}

QJsonObject Montage::toJson() const
{
    QJsonArray list;
    for (const auto& channel : channels)
        list.append(channel->toJson());
    QJsonObject json;
    json.insert(QStringLiteral("chan_list"), list);
    json.insert(QStringLiteral("file_name"), fileName);
    json.insert(QStringLiteral("name"), name);
    return json;
}

// Channels are added after those already present, and a missing key leaves its part unchanged.
void Montage::fromJson(QJsonObject json)
{
    const QString nameKey = QStringLiteral("name");
    if (json.contains(nameKey)) {
        name = json.value(nameKey).toString();
        // The file name comes from the name, not from the stored "file_name": "rest" gives
        // "rest.xml", and a name that already contains ".xml" is used as it is.
        fileName = name.contains(QStringLiteral(".xml")) ? name : name + QStringLiteral(".xml");
    }
    const QString listKey = QStringLiteral("chan_list");
    if (json.contains(listKey)) {
        const QJsonArray list = json.value(listKey).toArray();
        for (const QJsonValue& item : list) {
            // Read from an object, missing keys give 0; anything else is a default channel.
            channels.push_back(item.isObject()
                                   ? std::make_unique<AmplifierChannel>(item.toObject())
                                   : std::make_unique<AmplifierChannel>());
        }
    }
}

AmplifierChannel* Montage::operator[](int i) const
{
    return i >= 0 && i < size() ? channels[std::size_t(i)].get() : nullptr;
}

// The channel must be allocated with new and have no other owner, since the montage deletes it.
void Montage::push_back(AmplifierChannel* channel)
{
    if (channel)
        channels.emplace_back(channel);
}

void Montage::insert(int pos, AmplifierChannel* channel)
{
    if (!channel)
        return;
    // Positions outside the list go to the nearest end: with three channels, 10 appends and -1
    // inserts at the front.
    pos = std::clamp(pos, 0, size());
    channels.emplace(channels.begin() + pos, channel);
}

// Takes a channel out without deleting it and returns the one that moved into its place, or null
// when the last was taken or the position is invalid. removeChannel deletes the channel instead.
AmplifierChannel* Montage::erase(int pos)
{
    if (pos < 0 || pos >= size())
        return nullptr;
    auto it = channels.begin() + pos;
    // The caller fetched the channel before and owns it from here on.
    (void)it->release();
    it = channels.erase(it);
    return it == channels.end() ? nullptr : it->get();
}

void Montage::removeChannel(int i)
{
    if (i >= 0 && i < size())
        channels.erase(channels.begin() + i);
}

void Montage::clearChannel()
{
    channels.clear();
}

// Only reserves memory; the number of channels stays the same.
void Montage::resize(unsigned int n)
{
    channels.reserve(n);
}

// Deletes whatever the target list holds, so it must not contain channels owned by this montage.
// The new copies belong to the caller.
void Montage::copyChannels(QList<AmplifierChannel*>& target) const
{
    qDeleteAll(target);
    target.clear();
    target.reserve(size());
    for (const auto& channel : channels)
        target.append(new AmplifierChannel(*channel));
}

QList<QString> Montage::getChannelNames() const
{
    QList<QString> names;
    names.reserve(size());
    for (const auto& channel : channels)
        names.append(channel->getName());
    return names;
}

// With duplicate names the first position wins; -1 means that no channel has the name.
int Montage::getIndexByName(QString value) const
{
    for (int p = 0; p < size(); ++p) {
        if (*channels[std::size_t(p)] == value)
            return p;
    }
    return -1;
}

QSet<int> Montage::getECGChannel() const
{
    QSet<int> result;
    for (int p = 0; p < size(); ++p) {
        // Numbers count from 1: ECG channels at positions 0 and 2 give 1 and 3.
        if (channels[std::size_t(p)]->getChannelType() == ChannelType::ECG)
            result.insert(p + 1);
    }
    return result;
}

// Reaches only the channels present now; one added later keeps its own rate until the next call.
// Filters already built are not changed.
void Montage::setCurrentSampleFreq(float rate)
{
    currentSampleFreq = rate;
    for (const auto& channel : channels)
        channel->getFilterRef().samplingRate = rate;
}

// Numbers the channels 1, 2, 3 and so on in list order, for use after channels were inserted,
// removed or moved.
void Montage::rebuildMontageChannelList()
{
    for (int p = 0; p < size(); ++p) {
        AmplifierChannel& channel = *channels[std::size_t(p)];
        if (channel.getIndex() != p + 1)
            channel.setIndex(p + 1);
    }
}

void Montage::makeChannelDataList(QList<ChannelData>& list) const
{
    list.resize(size());
    for (int p = 0; p < size(); ++p)
        list[p].name = channels[std::size_t(p)]->getName();
}

void Montage::makeNewListFromFile(QString text)
{
    // Names cannot break this split, because makeTextView writes their line feeds as escapes.
    const QList<QStringView> lines = QStringView(text).split(u'\n');
    channels.clear();
    for (QStringView line : lines) {
        // Skips the empty piece after the final line feed. A line with too few fields still adds a
        // channel, with default settings.
        if (!line.isEmpty())
            channels.push_back(std::make_unique<AmplifierChannel>(line.toString()));
    }
}

void Montage::createChannelFilterList()
{
    for (const auto& channel : channels) {
        AmplifierChannel::Filters& f = channel->getFilterRef();
        // A channel that has filters keeps them, so new cut-offs or a new rate take effect only
        // after removeChannelFilterList.
        if (!f.filterObjects.empty())
            continue;
        const float fs = f.samplingRate;
        // A cut-off of 0 switches its filter off: LPF 30, HPF 0 and BSF 50 give a low-pass
        // followed by a notch.
        if (f.LPF > 0)
            f.filterObjects.push_back(std::make_unique<ButterworthFilter>(
                AbstractFilter::LowPass, 4, fs, f.LPF, f.LPF));
        if (f.HPF > 0)
            f.filterObjects.push_back(std::make_unique<ButterworthFilter>(
                AbstractFilter::HighPass, 4, fs, f.HPF, f.HPF));
        if (f.BSF > 0)
            f.filterObjects.push_back(std::make_unique<NotchFilter>(fs, f.BSF, NotchWidth));
    }
}

void Montage::removeChannelFilterList()
{
    for (const auto& channel : channels)
        channel->getFilterRef().filterObjects.clear();
}
