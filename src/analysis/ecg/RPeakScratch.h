#pragma once

#include "analysis/ecg/EcgAnnotation.h"

#include <cstddef>
#include <memory>
#include <vector>

// The working arrays of the R-peak detectors, kept by whoever runs them block after block
// or call after call: a fresh array as long as a block costs a page fault for every 4 KB
// it touches, which took longer than the detection itself.
struct RPeakScratch
{
    // The block as the detector works on it: high-passed, or turned R up and notched.
    std::vector<float> samples;
    // Its QRS band and the band's working array (the wavelet detector's polarity vote works
    // in signal instead).
    std::vector<double> band;
    std::vector<double> smooth;
    // The simple detector's maxima of the band and those that dominate their neighbours.
    std::vector<int> maxima;
    std::vector<int> candidates;
    // The beats of a block.
    std::vector<int> beats;
    // The wavelet detector's samples in double precision, and its annotation, whose own
    // arrays stay with it.
    std::vector<double> signal;
    EcgAnnotation annotation;

    // Bytes its arrays hold.
    std::size_t heldBytes() const;

    // A detector's arrays: those the last detector done with them left, or new ones. A
    // detector made for each file (as a page makes one) then pays no fresh pages after
    // the first.
    static std::unique_ptr<RPeakScratch> take();
    // Keeps a detector's arrays for the next one, unless larger arrays are kept already or
    // they hold more than MostKeptBytes, which would stay taken from the system for nothing
    // after a rare long detection.
    static void keep(std::unique_ptr<RPeakScratch> scratch);
    static constexpr std::size_t MostKeptBytes = std::size_t(384) << 20;
};
