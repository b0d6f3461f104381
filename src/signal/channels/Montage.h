#pragma once

#include "signal/channels/AmplifierChannel.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

// Display record of one montage channel.
struct ChannelData
{
    QString name;
    QColor color;
    QString text;
};

// Ordered, owning list of amplifier channels with a name, a file name and the sampling
// rate of all its channels: the channel table of an opened recording. Pointers handed
// to push_back, insert or the list constructor pass to the montage; erase hands the
// channel back to the caller.
class Montage
{
public:
    enum Montage_Type : qint32 { AmplifierMontage = 0 };

    Montage();
    explicit Montage(QList<AmplifierChannel*> channels);
    explicit Montage(QJsonObject json);
    explicit Montage(QString text);
    Montage(Montage&& other) noexcept;
    // Copies the names and the channels (new objects); the sampling rate stays.
    void operator=(const Montage& other);
    void operator=(const Montage* other);
    virtual ~Montage();

    virtual QJsonObject toJson() const;
    // Takes the name (the file name follows from it) and appends the channels of
    // "chan_list" to those already held.
    virtual void fromJson(QJsonObject json);
    virtual Montage_Type getType() const { return AmplifierMontage; }

    int size() const { return int(channels.size()); }
    bool empty() const { return channels.empty(); }
    // Null for a position outside the list.
    AmplifierChannel* operator[](int i) const;

    void push_back(AmplifierChannel* channel);
    void insert(int pos, AmplifierChannel* channel);
    // Takes the channel at pos out without deleting it (fetch it with operator[] first);
    // returns the channel now at pos, or null.
    AmplifierChannel* erase(int pos);
    void removeChannel(int i);
    void clearChannel();
    void resize(unsigned int n);
    // Deletes what target holds and fills it with new copies of this montage's channels.
    void copyChannels(QList<AmplifierChannel*>& target) const;

    QList<QString> getChannelNames() const;
    int getIndexByName(QString name) const;
    // Position + 1 of every ECG channel.
    QSet<int> getECGChannel() const;
    QString getMontageName() const { return name; }
    void setMontageName(QString value) { name = std::move(value); }
    QString getMontageFileName() const { return fileName; }
    float getCurrentSampleFreq() const { return currentSampleFreq; }
    // Also writes the rate into every channel's filter settings; built chains stay.
    void setCurrentSampleFreq(float rate);
    // Numbers the channels from 1 in list order.
    void rebuildMontageChannelList();
    void makeChannelDataList(QList<ChannelData>& list) const;

    // Width in Hz of the notch built for a channel's band-stop frequency.
    static constexpr float NotchWidth = 1.0f;

protected:
    const std::vector<std::unique_ptr<AmplifierChannel>>& getData() const { return channels; }
    // Replaces all channels by those of the text, one channel line per line.
    void makeNewListFromFile(QString text);
    // Builds a filter chain for every channel that has none, from its own cut-offs.
    void createChannelFilterList();
    void removeChannelFilterList();

private:
    QString fileName;
    QString name;
    std::vector<std::unique_ptr<AmplifierChannel>> channels;
    float currentSampleFreq = 0;
};
