#pragma once

#include <QList>
#include <QObject>

// Filters one channel in one call: notch, then low-pass, then high-pass, each stage a
// fresh filter with zero state, so nothing carries over between calls.
class DataFilterTool : public QObject
{
    Q_OBJECT
public:
    explicit DataFilterTool(QObject* parent = nullptr);

    // A cut-off at or below 0 leaves its stage out; with no stage the result is a copy.
    // Note the argument order (low-pass, high-pass, notch) differs from the stage order.
    static QList<float> process(const QList<float>& samples, double rate, float lowPass,
                                float highPass, float notch);
    // The same over n samples, overwritten with the result, for callers that keep their
    // working arrays.
    static void processInPlace(float* samples, int n, double rate, float lowPass,
                               float highPass, float notch);
};
