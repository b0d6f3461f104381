#pragma once

// Signals for the spectral report's tests: sums of sines in the rhythm bands with a
// little deterministic noise, as a short EEG stretch looks.

#include <QList>
#include <QPair>

#include <cmath>
#include <numbers>

namespace SpectralSignals {

// (Hz, uV) parts shared by every channel; a channel shifts their phases.
inline double eeg(int channel, double t, const QList<QPair<double, double>>& parts = {
                                               {2.0, 30}, {6.0, 12}, {10.0, 25}, {21.0, 8},
                                               {40.0, 5}})
{
    double value = 4 * std::sin(997.0 * t * (channel + 1.3) + channel);
    for (const auto& [hz, uv] : parts)
        value += uv * std::sin(2 * std::numbers::pi * hz * t + channel + hz);
    return value;
}

} // namespace SpectralSignals
