#pragma once

#include "hrv/viewer/ECGViewer.h"
#include "hrv/viewer/MultiECGViewer.h"

// An ECG viewer bound to the application's settings from its construction on: it starts with
// the stored dimension, Poincare range and scales, and every change on either side follows
// the other.
class TarvexECGViewer : public ECGViewer
{
    Q_OBJECT
public:
    explicit TarvexECGViewer(QWidget* parent = nullptr);
};

// A multi ECG viewer around a TarvexECGViewer whose preference signals are answered by the
// application's settings, looked up at every call.
class TarvexMultiECGViewer : public MultiECGViewer
{
    Q_OBJECT
public:
    explicit TarvexMultiECGViewer(QWidget* parent = nullptr);
};
