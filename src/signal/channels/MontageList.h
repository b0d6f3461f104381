#pragma once

#include "signal/channels/MontageChannel.h"

#include <QList>
#include <QObject>
#include <QString>

// A named, saveable list of montage channels with the sampling rate it is meant for: a
// montage file. The XML holds a "Montage" element with one empty "Channel" element per
// channel; attribute names are read in any letter case.
class MontageList : public QObject
{
    Q_OBJECT
public:
    // With a path and load, reads the file into this list; a missing file leaves the list
    // empty with that path.
    explicit MontageList(QString path = QString(), bool load = true);

    QString path() const { return m_path; }
    QString title() const { return m_title; }
    void setTitle(QString title) { m_title = std::move(title); }
    // -1 or 0: not given.
    float frequency() const { return m_frequency; }
    void setFrequency(float frequency) { m_frequency = frequency; }
    QList<MontageChannel> channels() const { return m_channels; }
    void setChannels(QList<MontageChannel> channels) { m_channels = std::move(channels); }

    void addChannel(MontageChannel channel);
    // Nothing for an index outside the list.
    void removeChannel(int index);
    // Swaps with the previous channel when direction < 1, else with the next one; nothing
    // when either position is outside the list.
    void moveChannel(int index, int direction);

    // Appends the file's channels to list (a new list with an empty path when null) and
    // takes its title and frequency where given; what was read before an XML error stays.
    // Null when the file cannot be opened (and no list is made).
    static MontageList* read(QString path, MontageList* list = nullptr);
    // Reads the list's own file again; its channels add to those held.
    void reload();

    // The title is not written.
    QString saveAsString() const;
    // The list's own path does not change. False (and logged) when the file cannot be
    // written.
    bool saveAs(QString path) const;
    // A non-empty path becomes the list's path first.
    bool save(QString path = QString());

private:
    QString m_path;
    QString m_title;
    float m_frequency = -1;
    QList<MontageChannel> m_channels;
};
