#pragma once

#include "analysis/ecg/BlockArray.h"

#include <cstddef>
#include <vector>

// What both R-peak detectors share: the time limits of a heartbeat series, scaled by species
// (human ECG has a time divisor of 1, rodent ECG of 4, so rodent limits are four times
// shorter), the QRS band of a signal, which way its R waves point, the level QRS complexes
// reach around each sample, and the final placing and thinning of beats.
class RPeakRules
{
public:
    RPeakRules(double rate, double timeDivisor);

    // Human durations in seconds; the samples they span in this signal and species.
    static constexpr double RefractorySeconds = 0.12;
    static constexpr double ShortestRRSeconds = 0.25;
    // The longest interval of a beating heart, 30 bpm; with the shortest it bounds the
    // heart rates the rules are made for.
    static constexpr double LongestRRSeconds = 2.0;
    static constexpr double LevelWindowSeconds = 2.0;
    // The two boxcars of the QRS band: the short one, applied twice, passes the R wave and
    // smooths away faster noise; the long one holds what is slower than a complex.
    static constexpr double SmoothingSeconds = 0.016;
    static constexpr double SlowSeconds = 0.12;
    // How far on either side of a beat the top of its complex is sought.
    static constexpr double TopSeconds = 0.06;
    int samplesOf(double humanSeconds) const;

    // Zero-phase band-pass around the QRS complex (about 5 to 20 Hz for human ECG): slow P
    // and T waves, baseline, mains hum and most muscle noise are gone.
    BlockArray<double> qrsBand(const float* x, int n) const;
    BlockArray<double> qrsBand(const double* x, int n) const;
    // The same into band, smooth its working array: a scan keeps both from block to block.
    // x may be band's own array.
    void qrsBand(const float* x, int n, BlockArray<double>& band,
                 BlockArray<double>& smooth) const;
    void qrsBand(const double* x, int n, BlockArray<double>& band,
                 BlockArray<double>& smooth) const;

    // +1 when the R waves of the band point up, -1 when they point down; the hint decides
    // when the largest deflections of both signs are within 10 % of each other.
    static double polarity(const BlockArray<double>& band, int window, double hint);

    // Sample of the largest signed value within radius of at.
    static int peakNear(const float* x, int n, int at, int radius, double sign);
    // The top of the wave holding at: the largest signed value within reach that no dip
    // below half of at's height over the lowest sample within reach parts from it. A wide
    // complex often has two humps, and R is the higher.
    static int topOf(const float* x, int n, int at, int reach, double sign);
    static int topOf(const double* x, int n, int at, int reach, double sign);

    // Beats closer than the shortest interval to the one before: the stronger one stays.
    // strengths go with beats, one each, and are thinned alike.
    static void keepStrongest(BlockArray<int>& beats, BlockArray<double>& strengths,
                              int shortest);

    double rate() const { return sampleRate; }
    double divisor() const { return timeDivisor; }

private:
    template <typename T>
    void bandOf(const T* x, int n, BlockArray<double>& band, BlockArray<double>& smooth) const;

    double sampleRate;
    double timeDivisor;
};

// The votes polarity() counts, gathered a stretch of the signal at a time, so that a long
// channel can be judged as a whole without holding its band at once: the extremes of every
// window of the band, windows starting at multiples of window from the channel's first
// sample. A short last window counts only when it is the only one.
class PolarityVotes
{
public:
    explicit PolarityVotes(int window)
        : window(window)
    {
    }
    // band holds the signal from channel sample bandStart on; adds the windows that start
    // inside [from, to) of a channel of total samples. Each must lie inside the band.
    void add(const BlockArray<double>& band, long long bandStart, long long from,
             long long to, long long total);
    double decide(double hint) const;

private:
    int window;
    BlockArray<double> highs;
    BlockArray<double> lows;
};

// How QRS-like the deflections at given samples are. A QRS complex is narrow or, when wide
// (a ventricular beat), has waves of both signs; a motion artefact is a single smooth hump
// of either sign, wider than the complexes of the record. Measured on the signal smoothed
// as for the QRS band, R pointing up, against the median level around.
class QrsShapes
{
public:
    QrsShapes(const RPeakRules& rules, const float* x, int n, double sign);
    QrsShapes(const RPeakRules& rules, const double* x, int n, double sign);

    // Shapes measured on one signal, for the next QrsShapes over the same unchanged samples
    // and measures: the annotation and the detector after it ask about mostly the same
    // places, and a shape costs a smoothing and a median.
    class Memo;
    // Measured shapes go to memo and come from it while it holds this signal's; a memo
    // still empty is taken for this signal. Its owner clears it when the samples change.
    void useMemo(Memo& memo);

    // Takes the typical width around every sample from these beats (mostly complexes, in
    // increasing order); until then every deflection counts as a complex.
    void learn(const BlockArray<int>& beats);
    // Takes the typical width and height around every sample from another view of the same
    // complexes (the signal filtered otherwise), measuring nothing.
    void learnFrom(const QrsShapes& other);
    // False for a single hump wider than the complexes around, and for a flat top.
    bool qrsLike(int at) const;
    // A top the signal stays within HairShare of the typical complex's height of for longer
    // than complexes are wide, and falls from less than LowShare of one on a side: a
    // saturated amplifier or a loose lead holding the signal at a level, never an R wave.
    // Judged at the top of the wave holding at, since the shoulder of a wide complex looks
    // alike.
    bool flatTop(int at) const;
    // Drops the beats on flat tops.
    void dropFlatTops(BlockArray<int>& beats) const;
    // Wider than the typical complex around it, whatever its shape.
    bool wide(int at) const;
    // When the deflection at at is wide, the highest narrow peak of [from, to] that rises
    // NarrowerShare of its rise and DisplacedShare of the typical complex: the complex
    // beside a bump that outgrew it; else -1.
    int narrowerPeak(int at, int from, int to) const;
    // Moves every beat onto a much sharper peak within DisplacedSeconds of it, short of its
    // neighbours, that is no wider and not much lower than the complexes around: a bump
    // next to a complex that outgrew it in the band took the complex's place.
    void moveToNarrowerPeaks(BlockArray<int>& beats) const;
    // Drops the beats (and their strengths) that split an interval of the usual length in
    // two and are wider or much blunter than the typical complex or the flank of a wave the
    // other way (of two such side by side, a much sharper one stays): such
    // a beat is a stray (an ectopic beat comes with a pause or replaces a beat). Of two
    // beats too close for two complexes a wide one gives way to a narrow one.
    void keepQrsLike(BlockArray<int>& beats, BlockArray<double>& strengths) const;
    // Moves every doubtful beat (far from the middle of its neighbours, or unlike the
    // complexes around in the QRS band) onto the place between them that matches the
    // typical complex around best, weighed by how well the rhythm expects a beat there: a
    // complex buried in muscle noise or in a bump keeps its shape where noise does not,
    // and a bump as sharp as a complex seldom comes on time.
    // band: the QRS band of the samples, R up (band() gives it).
    void matchTemplate(BlockArray<int>& beats, const BlockArray<double>& band) const;
    // Drops the beats (and their strengths) that split an interval of the usual length in
    // two, unlike the typical complex around and less like it than their neighbours: noise
    // between two complexes.
    void keepMatched(BlockArray<int>& beats, BlockArray<double>& strengths,
                     const BlockArray<double>& band) const;
    // Of two beats closer than the ventricles can beat again, one is no beat: the one less
    // like the typical complex around goes or, when both are alike, the one further off the
    // middle of the beats around them.
    void keepOneOfClose(BlockArray<int>& beats, BlockArray<double>& strengths,
                        const BlockArray<double>& band) const;
    // Beats for the gaps of about two intervals or more: the places that match the typical
    // complex around well; in increasing order, the beats given not among them.
    BlockArray<int> fillGaps(const BlockArray<int>& beats,
                              const BlockArray<double>& band) const;
    // Beats for the gaps of about two intervals from complexes set aside as unlike a beat
    // (a wide ectopic beat, unlike the template, may be one): the one nearest the middle,
    // within RhythmShare of the gap, that rises AsideShare of the typical complex (so is no
    // flat top). In increasing order.
    BlockArray<int> fillGapsFrom(const BlockArray<int>& beats,
                                  const BlockArray<int>& aside) const;
    // The QRS band of all samples, R up.
    BlockArray<double> band() const;
    // The same into band, with smooth as the working array.
    void band(BlockArray<double>& band, BlockArray<double>& smooth) const;

    // Around the level, the part of the opposite wave a hump may have; how much wider than
    // the typical complex it must be to be no complex; the narrowest hump that is none; how
    // far around a peak its opposite waves are looked for; the stretch whose median is the
    // level; the least height of the complex beside a bump, as a share of the bump's.
    static constexpr double OppositeShare = 0.15;
    static constexpr double WideFactor = 1.5;
    static constexpr double NarrowestSeconds = 0.03;
    static constexpr double ReachSeconds = 0.1;
    static constexpr double LevelSeconds = 0.3;
    static constexpr double NarrowerShare = 0.3;
    // How far from a bump the complex it displaced may lie; the least height of that
    // complex as a share of the typical one around.
    static constexpr double DisplacedSeconds = 0.2;
    static constexpr double DisplacedShare = 0.4;
    // How much sharper than a beat a peak beside it must be to take its place.
    static constexpr double SharperFactor = 1.5;
    // The least rise and sharpness, as shares of the typical complex around, of a complex
    // sunk into a bump, taken where the rhythm expects a beat.
    static constexpr double BuriedShare = 0.25;
    static constexpr double BuriedSharpShare = 0.5;
    // A beat this sharp as a share of the typical complex around needs no better peak.
    static constexpr double UsualSharpShare = 0.8;
    // A stray less sharp than this share of the typical complex is none.
    static constexpr double BluntShare = 0.4;
    // A stray rising less than this share of the typical complex is none.
    static constexpr double LowShare = 0.2;
    // Within this share of the typical complex's height a signal sits at one level.
    static constexpr double HairShare = 0.1;
    // Intervals on either side that give the usual length; two intervals shorter than this
    // many usual ones together hold a stray.
    static constexpr int Reach = 8;
    static constexpr double StrayGap = 1.5;
    // The stretch on either side of R matched against the typical complex; the least
    // correlation of a complex taken from the match; a beat matching LikeCorrelation and no
    // further than DoubtShare of its neighbours' distance from their middle is no doubtful
    // one.
    static constexpr double TemplateSeconds = 0.05;
    static constexpr double StepSeconds = 0.004;
    static constexpr double LeastCorrelation = 0.6;
    static constexpr double LikeCorrelation = 0.8;
    static constexpr double DoubtShare = 0.05;
    // The spread of the rhythm's expectation around the middle of two neighbours, as a
    // share of their distance. A place replaces a beat when its correlation so weighed is
    // higher by the margin, and its match at least SizeShare as high: no ectopic complex
    // gives way to noise.
    static constexpr double RhythmShare = 0.15;
    static constexpr double ScoreMargin = 0.15;
    // How many spreads from the middle the weight still reaches the margin.
    static constexpr double WeightReach = 2.0;
    static constexpr double SizeShare = 0.5;
    // A gap this many usual intervals long holds a beat that was missed.
    static constexpr double GapFactor = 1.7;
    // The least rise, in typical complexes, of a complex set aside taken into a gap, and
    // the longest gap, in usual intervals, it is taken into.
    static constexpr double AsideShare = 0.4;
    static constexpr double AsideGapFactor = 2.5;
    // The least correlation and height (in typical complexes) of a complex found in a gap,
    // where the rhythm leaves no other place for it; the fewest beats a template takes.
    static constexpr double GapCorrelation = 0.7;
    static constexpr double GapShare = 0.15;
    static constexpr size_t MinTemplateBeats = 4;
    // A stray whose correlation times height (in typical complexes, up to one) is lower is
    // no complex.
    static constexpr double StrayLikeness = 0.5;
    // The span after a complex in which the ventricles cannot beat again.
    static constexpr double SeparateSeconds = 0.2;

private:
    struct Shape
    {
        bool monophasic = false;
        // Deeper below the level than high above it: the flank of a wave the other way.
        bool inverted = false;
        double height = 0.0;
        // How far the deflection falls below the level around, in heights.
        double depth = 0.0;
        // The rise above the higher of the lows on either side: the height of a complex
        // riding on a slower wave.
        double rise = 0.0;
        int width = 0;
    };
    Shape shapeAt(int at) const;
    Shape measureShape(int at) const;
    struct Match
    {
        int at = -1;
        double correlation = 0.0;
        // The height of the match in typical complexes.
        double amplitude = 0.0;
        double score = 0.0;
    };
    // The typical complex around each beat in the QRS band, TemplateSeconds either side of
    // R, every StepSeconds, so a template costs alike at every rate.
    struct Templates
    {
        Templates(const RPeakRules& rules, const BlockArray<double>& band,
                  const BlockArray<int>& beats);
        // Of the beats near beat k but itself, each centred on its peak, its mean taken
        // away; empty with fewer than MinTemplateBeats.
        BlockArray<double> around(int k);
        // Beat k moved: its stretch is taken anew.
        void moved(int k);
        // How much of the typical complex around beat k has: its correlation, times its
        // height up to a typical one. Kept until a beat near it moves.
        double likeness(int k);
        // Whether beat k correlates LikeCorrelation with a beat beside it.
        bool likeNeighbour(int k);
        // The band's peak within radius of a sample.
        int peakOf(int at) const;
        // The best match of a template over [from, to], each place's correlation weighed by
        // a Gaussian of sd spread around expected, of the places at least least typical
        // complexes high.
        Match best(const BlockArray<double>& shape, int from, int to, double expected,
                   double spread, double least) const;
        int reach() const;
        // Beat j's stretch, or null too close to an end.
        const double* windowOf(int j);
        double correlation(const double* a, const double* b) const;

        const BlockArray<double>& band;
        const BlockArray<int>& beats;
        const int step;
        const int half;
        const int radius;
        BlockArray<double> windows;
        BlockArray<char> made;
        BlockArray<double> likenesses;
        BlockArray<char> judged;
    };
    // Rise over squared width: the curvature of a peak, which a bump as high as a complex
    // and half again as wide has less than half of (a bump riding on a slope, about two
    // thirds).
    static double sharpness(const Shape& shape);
    static double sharpnessOf(double rise, double width);
    // Of two beats too close for two complexes, one much blunter than the other goes.
    void keepSharper(BlockArray<int>& beats, BlockArray<double>& strengths) const;
    // The samples of [from, to), R up, smoothed as for the QRS band.
    BlockArray<double> smoothed(int from, int to) const;
    void smoothed(int from, int to, BlockArray<double>& smooth) const;
    // Median width (height) of the learned beats around a sample; 0 before any.
    double typicalWidth(int at) const;
    double typicalHeight(int at) const;
    double typicalOf(const BlockArray<double>& values, BlockArray<double>& medians,
                     int at) const;
    void slidingMedians(const BlockArray<double>& values, int count,
                        BlockArray<double>& medians) const;

    const RPeakRules& rules;
    const float* floats = nullptr;
    const double* doubles = nullptr;
    int n = 0;
    double sign = 1.0;
    BlockArray<int> learned;
    BlockArray<Shape> learnedShapes;
    BlockArray<double> widths;
    BlockArray<double> heights;
    // Their medians around each place among the learned beats, as typicalOf() takes them,
    // and its working array.
    mutable BlockArray<double> typicalWidths;
    mutable BlockArray<double> typicalHeights;
    mutable BlockArray<double> typicalAround;
    // Working arrays of smoothed() and shapeAt(), and the place shapeAt() measured last.
    mutable BlockArray<double> raw;
    mutable BlockArray<double> once;
    mutable BlockArray<double> shapeSmooth;
    mutable BlockArray<double> shapeSorted;
    mutable int lastShapeAt = -1;
    mutable Shape lastShape;
    Memo* memo = nullptr;
};

class QrsShapes::Memo
{
public:
    // Forgets the signal and its shapes; the table stays for the next.
    void clear();
    // Bytes its table holds.
    size_t heldBytes() const { return table.capacity() * sizeof(Slot); }

private:
    friend class QrsShapes;
    struct Source
    {
        const float* floats = nullptr;
        const double* doubles = nullptr;
        int n = 0;
        double sign = 0.0;
        int level = 0;
        int smoothing = 0;
        int reach = 0;
        bool operator==(const Source&) const = default;
    };
    struct Slot
    {
        int at = -1;
        Shape shape;
    };
    // The shape kept for at, or null.
    const Shape* find(int at) const;
    void keep(int at, const Shape& shape);
    size_t slotOf(int at) const;

    Source source;
    bool taken = false;
    // Open addressing on at, at most half full.
    std::vector<Slot> table;
    size_t used = 0;
};

// Around every sample of a detection signal: the level its QRS complexes reach (the median
// of the window maxima of its window and the neighbours, so one burst of noise or one large
// ectopic beat does not move it) and a floor above its noise (noiseFactor times the median
// magnitude of the window, which the complexes are too short to move).
class QrsLevels
{
public:
    QrsLevels(const BlockArray<double>& signal, int window, double noiseFactor);

    // The larger of share x the QRS level and floorShare x the noise floor.
    double threshold(int i, double share, double floorShare = 1.0) const;
    double level(int i) const { return peaks[index(i)]; }

    static constexpr int Neighbours = 2;

private:
    int index(int i) const;

    int window;
    BlockArray<double> peaks;
    BlockArray<double> noise;
};
