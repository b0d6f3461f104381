#pragma once

#include <QList>
#include <QObject>
#include <QString>

// Base of every digital filter: one float sample in, one out, with the memory of
// earlier samples carried from call to call, so a stream cut into blocks is
// filtered as one continuous signal. One filter object serves one channel stream.
class AbstractFilter : public QObject
{
    Q_OBJECT
public:
    enum ImpulseResponseEnum : qint32 { FIR = 0, IIR = 1 };
    Q_ENUM(ImpulseResponseEnum)

    enum FilterTypeEnum : qint32 { LowPass = 0, HighPass = 1, BandPass = 2, BandStop = 3 };
    Q_ENUM(FilterTypeEnum)

    AbstractFilter(ImpulseResponseEnum kind, QString name, QObject* parent = nullptr);

    // Forgets every earlier sample: the next one is filtered as if the stream started there.
    virtual void Reset() = 0;

    ImpulseResponseEnum impulseResponse() const { return kind; }
    QString filterName() const { return name; }

    float Process(float x) { return InternalProcess(x); }
    // Raw arrays cannot be bounds-checked: count must not exceed what they hold.
    void Process(float* in, float* out, int count);
    void Process(float* data, int count);
    // One channel of a sample-interleaved block, step being the number of channels.
    void Process(float* data, int count, int step);
    // count < 0 means the whole of in; a count beyond in is cut to its length, and an
    // output shorter than count is grown so that every result has its place.
    void Process(QList<float>* in, QList<float>* out, int count);
    void Process(QList<float>* data, int count);
    void Process(QList<float>& data, int count);
    QList<float> Process(const QList<float>& in);

protected:
    virtual float InternalProcess(float x) = 0;

private:
    ImpulseResponseEnum kind;
    QString name;
};
