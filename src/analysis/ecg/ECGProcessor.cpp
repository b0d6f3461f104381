#include "analysis/ecg/ECGProcessor.h"

#include "analysis/ecg/AnnotationCodes.h"
#include "analysis/ecg/DataFilterTool.h"
#include "analysis/ecg/EcgAnnotation.h"
#include "analysis/ecg/RPeakRules.h"
#include "analysis/ecg/RPeakScratch.h"
#include "analysis/ecg/SimpleRPeakDetector.h"
#include "core/numeric/NumericFunctions.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

ECGProcessor::ECGProcessor(QObject* parent)
    : QObject(parent)
{
}

ECGProcessor::~ECGProcessor()
{
    RPeakScratch::keep(std::move(scratch));
}

QString ECGProcessor::filterFolder()
{
    return QStringLiteral(":/ECG/filters");
}

void ECGProcessor::reset()
{
    m_rrIntervals.clear();
    m_markedRR.clear();
    peakTimes.clear();
    peakPositions.clear();
    m_acceptedRR.clear();
    m_labels.clear();
    m_minRR = m_maxRR = 0.0f;
    m_meanRR = 0.0f;
    m_heartRate = -1.0f;
}

float ECGProcessor::process(bool useWavelets, QList<float> samples, float rate,
                            float timeDivisor, float polarity)
{
    reset();
    if (!(rate >= 1.0f) || rate > float(samples.size()))
        return -1.0f;

    if (!scratch)
        scratch = RPeakScratch::take(std::size_t(samples.size()));
    float result;
    if (useWavelets) {
        result = waveletRate(samples, rate, timeDivisor, polarity);
    } else {
        const RPeakRules rules(rate, timeDivisor);
        const BlockArray<int>& peaks = SimpleRPeakDetector(timeDivisor).findRPeaks(
            samples.constData(), int(samples.size()), rate,
            rules.samplesOf(RPeakRules::RefractorySeconds), polarity, *scratch);
        result = rrStatistics(peaks.data(), qsizetype(peaks.size()), rate);
    }
    // No accepted interval leaves 60000 / 0.001; that is no rate at all.
    if (m_acceptedRR.isEmpty())
        result = -1.0f;
    m_heartRate = result;
    return result;
}

float ECGProcessor::waveletRate(const QList<float>& samples, float rate, float timeDivisor,
                                float polarity)
{
    if (!(timeDivisor > 0.0f))
        return -1.0f;
    const RPeakRules rules(rate, timeDivisor);
    const int n = int(samples.size());

    // The caller's polarity only decides a signal whose two directions are alike (it works
    // on samples * -polarity).
    // waveletBeats() fills scratch->signal anew from the samples; until then it serves as
    // the band's working array.
    rules.qrsBand(samples.constData(), n, scratch->band, scratch->signal);
    const double sign = RPeakRules::polarity(
        scratch->band, rules.samplesOf(RPeakRules::LevelWindowSeconds), -polarity);
    BlockArray<int>& beats = scratch->beats;
    if (!waveletBeats(samples.constData(), n, rate, timeDivisor, sign, beats, &m_labels,
                      *scratch))
        return -1.0f;

    // Positions are indexes of the unchanged block, so the caller's rate applies.
    const float heartRate = rrStatistics(beats.data(), qsizetype(beats.size()), rate);
    return heartRate > 1000.0f ? -1.0f : heartRate;
}

bool ECGProcessor::waveletBeats(const float* samples, int n, float rate, float timeDivisor,
                                double sign, BlockArray<int>& beats,
                                QMap<int, QString>* labels, RPeakScratch& scratch) const
{
    beats.clear();
    const RPeakRules rules(rate, timeDivisor);
    // The annotation puts R on the largest positive wave of a complex, so the samples are
    // turned R up first, whichever way the electrodes sat.
    BlockArray<float>& turned = scratch.samples;
    turned.assign(samples, samples + n);
    if (sign != 1.0) {
        for (float& v : turned)
            v *= float(sign);
    }

    // The annotation's limits are in seconds and hertz: it sees the signal slowed down by
    // the divisor, and the filter cut-offs are divided alike to stay where they are.
    const double workingRate = rate / timeDivisor;
    if (m_lowPassHz + m_highPassHz + m_notchHz > 0.0f)
        DataFilterTool::processInPlace(turned.data(), n, workingRate, m_lowPassHz / timeDivisor,
                                       m_highPassHz / timeDivisor, m_notchHz / timeDivisor);

    BlockArray<double>& x = scratch.signal;
    x.assign(turned.begin(), turned.end());
    const QString folder = filterFolder();
    EcgAnnotation& annotation = scratch.annotation;
    annotation.restart();
    AnnotationEntry* qrs = annotation.detectQrs(x.data(), n, workingRate, folder);
    if (!qrs)
        return false;
    const int qrsCount = annotation.qrsCount();
    annotation.markEctopicBeats(qrs, qrsCount, workingRate);

    const AnnotationEntry* entries = annotation.annotateWaves(x.data(), n, workingRate, folder,
                                                              qrs, qrsCount);
    int count = annotation.waveCount();
    if (!entries) {
        entries = qrs;
        count = 2 * qrsCount;
    }
    if (labels) {
        // The entries come in time order: each goes in at the end, without a search.
        for (int k = 0; k < count; ++k)
            labels->insert(labels->cend(), entries[k].position,
                           AnnotationCodes::name(entries[k].code));
    }

    // Every complex that is not an artefact is a beat, at its R mark or, without one, at
    // its largest sample. (The annotation's RR sequence leaves out the last beat and every
    // beat that starts an interval outside its plausible rates.)
    BlockArray<double> strengths;
    // Complexes coded as artefacts, the candidates for a gap the rhythm leaves.
    BlockArray<int> aside;
    for (int k = 0; k < count; ++k) {
        const AnnotationEntry& onset = entries[k];
        const bool artefact = onset.code == AnnotationCodes::Artefact;
        if (!AnnotationCodes::isBeat(onset.code) && !artefact)
            continue;
        int end = k + 1;
        int r = -1;
        for (; end < count && entries[end].code != AnnotationCodes::QrsOffset; ++end) {
            if (r < 0 && AnnotationCodes::isR(entries[end].code))
                r = entries[end].position;
        }
        const int offset = std::min(n - 1, end < count ? entries[end].position : n - 1);
        if (offset < onset.position || onset.position < 0)
            continue;
        const auto low = std::min_element(x.begin() + onset.position, x.begin() + offset + 1);
        if (r < 0)
            r = int(std::max_element(x.begin() + onset.position, x.begin() + offset + 1)
                    - x.begin());
        if (artefact) {
            aside.push_back(r);
            continue;
        }
        beats.push_back(r);
        strengths.push_back(x[r] - *low);
    }
    QrsShapes shapes(rules, x.data(), n, 1.0);
    shapes.useMemo(annotation.shapeMemo());
    shapes.learn(beats);
    shapes.keepQrsLike(beats, strengths);
    shapes.moveToNarrowerPeaks(beats);
    // The annotation's band serves when its R pointed up too.
    const bool shared = annotation.rPolarity() == 1.0 && int(annotation.qrsBand().size()) == n;
    if (!shared)
        shapes.band(scratch.band, scratch.smooth);
    const BlockArray<double>& band = shared ? annotation.qrsBand() : scratch.band;
    shapes.matchTemplate(beats, band);
    shapes.keepMatched(beats, strengths, band);
    RPeakRules::keepStrongest(beats, strengths, rules.samplesOf(RPeakRules::ShortestRRSeconds));
    const BlockArray<int> matched = shapes.fillGaps(beats, band);
    beats.insert(beats.end(), matched.begin(), matched.end());
    std::sort(beats.begin(), beats.end());
    const BlockArray<int> taken = shapes.fillGapsFrom(beats, aside);
    beats.insert(beats.end(), taken.begin(), taken.end());
    shapes.dropFlatTops(beats);
    // On the samples as they came: the notch, slowed down for a rodent, reshapes a top.
    const int reach = rules.samplesOf(RPeakRules::TopSeconds);
    for (int& b : beats)
        b = RPeakRules::topOf(samples, n, b, reach, sign);
    std::sort(beats.begin(), beats.end());
    beats.erase(std::unique(beats.begin(), beats.end()), beats.end());
    return true;
}

float ECGProcessor::computeRRStatistics(const QList<int>& positions, float rate)
{
    return rrStatistics(positions.constData(), positions.size(), rate);
}

float ECGProcessor::rrStatistics(const int* positions, qsizetype count, float rate)
{
    // The lists keep their room from call to call (unless a caller still holds a copy): made
    // afresh while the last call's are still held, they would land on heap pages not
    // touched before, call after call.
    m_rrIntervals.clear();
    m_markedRR.clear();
    m_acceptedRR.clear();
    peakTimes.clear();
    peakPositions.resize(count);
    std::copy_n(positions, count, peakPositions.begin());
    const float msPerSample = 1000.0f / rate;
    for (qsizetype i = 0; i < count; ++i)
        peakTimes.append(positions[i] * msPerSample);
    for (int i = 1; i < peakTimes.size(); ++i)
        m_rrIntervals.append(peakTimes[i] - peakTimes[i - 1]);

    sorting.resize(m_rrIntervals.size());
    std::copy(m_rrIntervals.cbegin(), m_rrIntervals.cend(), sorting.begin());
    const int middle = int(medianSorting(sorting));
    const float low = float(middle * 0.6);
    const float high = float(middle * 1.4);
    for (float d : std::as_const(m_rrIntervals)) {
        if (d >= low && d <= high) {
            m_markedRR.append(d);
            m_acceptedRR.append(d);
        } else {
            m_markedRR.append(-d);
        }
    }
    m_minRR = m_maxRR = 0.0f;
    minmax(m_acceptedRR, m_minRR, m_maxRR);
    m_meanRR = average(m_acceptedRR);
    m_heartRate = 60000.0f / std::max(m_meanRR, 0.001f);
    return m_heartRate;
}

QList<int> ECGProcessor::markRRArtifacts(QList<int> rr)
{
    const int middle = median(rr);
    const int low = int(middle * 0.6);
    const int high = int(middle * 1.4);
    for (int& value : rr) {
        if (value < low || value > high)
            value = -value;
    }
    return rr;
}
