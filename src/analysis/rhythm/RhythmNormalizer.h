#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include "signal/values/RhythmNormSample.h"

// Maps a stream of raw index values onto a 0..100 level between a running lower
// and upper bound, smoothed by an integer moving mean. A plain value class.
class RhythmNormalizer
{
public:
    RhythmNormalizer(float initialLow = 0, float initialTop = 100, float minLow = 0,
                     float maxLow = 100, int nLow = 1000, float minTop = 0, float maxTop = 100,
                     int nTop = 10, int historySize = 1000, int smoothing = 16,
                     bool limitTo100 = true);

    void init(float initialLow, float initialTop, float minLow, float maxLow, int nLow,
              float minTop, float maxTop, int nTop, int historySize, int smoothing,
              bool limitTo100);

    float addValue(float x, qint64 timeMs);
    void addPartialValue(float x);
    int partialValuesCount() const;
    void clearPartialValues();
    bool addValueFromPartial(qint64 timeMs);

    float getLastValue() const { return lastValue; }
    float getLow() const { return low; }
    float getTop() const { return top; }
    int getHistorySize() const { return historySize; }
    int getHistorySizeLow() const { return historySizeLow; }
    int getHistorySizeTop() const { return historySizeTop; }
    bool isLimitedTo100() const { return limitedTo100; }
    QList<float> getHistoryOfValues() const { return normalizedHistory; }
    QString getName() const { return name; }

    void setHistorySize(int size);
    void setHistorySizeLow(int size);
    void setHistorySizeTop(int size);
    void setLimitTo100(bool on);
    void setName(QString text);

    // Public because the processing chain stamps its flag and time and resets its level.
    RhythmNormSample lastSample;

private:
    void updateLow();
    void updateTop(float v);

    QList<float> history;
    QList<float> normalizedHistory;
    int historySize = 0;
    int historySizeLow = 0;
    int historySizeTop = 0;
    bool limitedTo100 = true;
    float lastValue = 0;
    quint8 smoothing = 1;
    QList<qint32> smoothingWindow;
    float low = 0;
    float top = 100;
    float minLow = 0;
    float maxLow = 100;
    float minTop = 0;
    float maxTop = 100;
    QList<float> partialValues;
    QString name;
};
