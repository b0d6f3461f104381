#pragma once

#include "signal/filters/AbstractFilter.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

// Kind of signal an amplifier channel carries.
enum class ChannelType : qint32 {
    EEG = 0,
    ECG = 1,
    EMG = 2,
    EOG = 3,
    Resp = 4,
    GSR = 5,
    PPG = 6,
    Temp = 7,
};

// One input channel of an amplifier: position number, name, signal kind, scale, filter
// settings with the channel's own filter chain, and two group numbers. A copy never
// shares the other channel's filter objects: it starts with an empty chain.
class AmplifierChannel
{
public:
    struct Filters
    {
        float LPF = 0;
        float HPF = 0;
        float BSF = 0;
        float samplingRate = 100;
        QList<float> LPFValues = {0, 20, 30, 40, 50, 60, 70};
        QList<float> HPFValues = {0, 0.5f, 1, 2, 5, 10, 20, 50};
        QList<float> BSFValues = {0, 50, 60};
        // Built by the montage from LPF, HPF and BSF; owned by the channel.
        std::vector<std::unique_ptr<AbstractFilter>> filterObjects;
    };

    struct GroupUnion
    {
        quint32 group1 = 0;
        quint32 group2 = 0;
    };

    static QList<QString> st_TypeRange;
    static QList<QString> st_LPFRange;
    static QList<QString> st_HPFRange;
    static QList<QString> st_BSFRange;
    static QList<QString> st_GroupRange;

    AmplifierChannel();
    AmplifierChannel(unsigned int index, float scale, ChannelType type);
    explicit AmplifierChannel(AmplifierChannel* other);
    AmplifierChannel(const AmplifierChannel& other);
    AmplifierChannel& operator=(const AmplifierChannel& other);
    explicit AmplifierChannel(QJsonObject json);
    explicit AmplifierChannel(QString text);
    ~AmplifierChannel();

    int getIndex() const { return index; }
    void setIndex(int value) { index = value; }
    QString getName() const { return name; }
    void setChannelName(const QString& value) { name = value; }
    ChannelType getChannelType() const { return type; }
    void setChannelType(ChannelType value) { type = value; }
    float getScale() const { return scale; }
    void setScale(float value) { scale = value; }

    float getLPF() const { return filters.LPF; }
    float getHPF() const { return filters.HPF; }
    float getBSF() const { return filters.BSF; }
    // Store the cut-off and add it to its offered values when it is new.
    void setLPF(float value);
    void setHPF(float value);
    void setBSF(float value);

    unsigned int getGroup1() const { return groups.group1; }
    unsigned int getGroup2() const { return groups.group2; }
    void setGroup1(unsigned int value) { groups.group1 = value; }
    void setGroup2(unsigned int value) { groups.group2 = value; }
    void getGroupValue(unsigned int& g1, unsigned int& g2) const;
    GroupUnion getGroupRef() const { return groups; }
    void setGroupData(const GroupUnion& value) { groups = value; }

    Filters& getFilterRef() { return filters; }
    // Copies the three cut-offs only.
    void setFilterData(const Filters& value);

    // Position of the current cut-off in its offered values; 0 when it is not there.
    unsigned int getCurrentIndexLPF() const;
    unsigned int getCurrentIndexHPF() const;
    unsigned int getCurrentIndexBSF() const;
    QList<QString> getLPFValues() const;
    QList<QString> getHPFValues() const;
    QList<QString> getBSFValues() const;

    QString getTextType() const;
    // Any text but the eight type names (case-sensitive) gives EEG.
    void setTextChannelType(const QString& text);
    QString getTextValue(int column) const;
    QString getTextFilterView() const;

    // One line "index=..;name=..;type=..;g1=..;g2=..;scale=..;LPF=..;HPF=..;BSO=..\n" in
    // UTF-8. In the name, "\", ";", "=" and line feeds are written as "\\", "\;", "\="
    // and "\n", so any name reads back whole.
    QByteArray makeTextView() const;
    // Takes the values by position (keys are not read); fewer than 7 fields change nothing.
    void parseStringData(const QString& text);
    QJsonObject toJson() const;

    bool operator==(const QString& other) const { return name == other; }

protected:
    static void fillGroupRange();
    void setCurrentValue(int position, const QString& text);

private:
    void copyFrom(const AmplifierChannel& other);

    int index = 0;
    QString name;
    ChannelType type = ChannelType::EEG;
    float scale = 1.0f;
    Filters filters;
    GroupUnion groups;
};
