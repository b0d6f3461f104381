#pragma once

#include "analysis/ecg/BlockArray.h"
#include "analysis/ecg/EcgAnnotation.h"

#include <cstddef>
#include <memory>
#include <vector>

// The working arrays of the R-peak detectors, kept by whoever runs them block after block
// or call after call: a fresh array as long as a block costs a page fault for every 4 KB
// it touches, which takes longer than much of the detection itself.
struct RPeakScratch
{
    // The block as the detector works on it: high-passed, or turned R up and notched.
    BlockArray<float> samples;
    // Its QRS band and the band's working array (the wavelet detector's polarity vote works
    // in signal instead).
    BlockArray<double> band;
    BlockArray<double> smooth;
    // The simple detector's maxima of the band and those that dominate their neighbours.
    BlockArray<int> maxima;
    BlockArray<int> candidates;
    // The beats of a block.
    BlockArray<int> beats;
    // The wavelet detector's samples in double precision, and its annotation, whose own
    // arrays stay with it.
    BlockArray<double> signal;
    EcgAnnotation annotation;

    // Bytes its arrays hold.
    std::size_t heldBytes() const;

    // While one lives (an analysis of records, a page that shows them), the arrays a
    // detector is done with are kept for the next one, so a detector made for each file
    // pays no fresh pages after the first, and the arrays a detector makes in every block
    // reuse the pages of the block before. When the last one goes, the kept arrays are
    // freed and the memory handed back to the system.
    class Keeping
    {
    public:
        Keeping();
        ~Keeping();
        Keeping(const Keeping&) = delete;
        Keeping& operator=(const Keeping&) = delete;

    private:
        // Outlives the body of the destructor, so the arrays freed there are unmapped too.
        BlockMappings::Hold mappings;
    };

    // Arrays for a detector whose longest block has the given number of samples: those kept,
    // unless they are longer than that (they were a longer record's), or new ones.
    static std::unique_ptr<RPeakScratch> take(std::size_t samples);
    // Keeps a detector's arrays for the next one in place of those kept before, while a
    // Keeping lives; frees them otherwise.
    static void keep(std::unique_ptr<RPeakScratch> scratch);
    // Bytes the kept arrays hold.
    static std::size_t keptBytes();
};
