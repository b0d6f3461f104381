#pragma once

#include "analysis/ecg/RPeakScratch.h"
#include "analysis/pulse/PulseRangeSample.h"
#include "core/connections/ConnectionHelper.h"
#include "hrv/SorvikaCommon.h"
#include "hrv/experiment/ExperimentBase.h"
#include "hrv/experiment/ExperimentSegment.h"
#include "hrv/rr/HrvStatRow.h"
#include "hrv/rr/RRSeries.h"

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QList>
#include <QMap>
#include <QString>

#include <limits>
#include <utility>

class EDFDataProvider;
class QIODevice;
class SpectrumAnalyzer;
class XlsxWorkbook;

// The analysis state of one belt ECG record, kept in the record's experiment file (the
// record path followed by ".settings"): the ECG channel and its filters, the R-peak
// detector, the R peaks after manual editing and the named segments. From the R peaks it
// derives the RR series, the histogram and rhythmogram, the HRV indices and the RR
// spectrum of the current segment's window, which every HRV view and export reads.
//
// The creator calls reload() (which loads segments, filters and R peaks) and then
// recalculate(). A record that cannot be opened leaves the experiment inert: nothing is
// detected and nothing of its file is overwritten. GUI thread only.
class Experiment : public ExperimentBase
{
    Q_OBJECT
public:
    enum RhythmogrammMode { Original = 0, Filtered = 1, Smoothened = 2 };
    Q_ENUM(RhythmogrammMode)
    enum RRAlgorithm { ECG = 0, PeakDetector = 1 };
    Q_ENUM(RRAlgorithm)
    enum CalcType {
        HeartRate = 0,
        RRNN = 1,
        SDNN = 2,
        RMSSD = 3,
        pNN3 = 4,
        pNN5 = 5,
        pNN10 = 6,
        CV = 7,
        BreathsPerMinute = 8,
        Mo = 100,
        AMo = 101,
        Min = 102,
        Max = 103,
        VariableRange = 104,
        TensionIndex = 105,
        TensionIndexRodent = 106,
        VegBalanceIndex = 107,
        VegRhythmIndex = 108,
        AdaptProcRegIndex = 109,
        TP = 200,
        HF = 201,
        LF = 202,
        VLF = 203,
        HF_percent = 204,
        LF_percent = 205,
        VLF_percent = 206,
        LFtoHF = 207,
        IC = 208,
    };
    Q_ENUM(CalcType)

private:
    NT_NUMBER(int, ChannelIndex, 1, 1, 100, 1)
    NT_NUMBER(float, HPF, 0, 0, 200, 0.1)
    NT_INFO(HPF, Suffix, " Hz")
    NT_INFO(HPF, Description, "High pass filter")
    NT_NUMBER(float, LPF, 0, 0, 200, 0.1)
    NT_INFO(LPF, Suffix, " Hz")
    NT_INFO(LPF, Description, "Low pass filter")
    NT_NUMBER(float, BSF, 0, 0, 200, 0.1)
    NT_INFO(BSF, Suffix, " Hz")
    NT_INFO(BSF, Description, "Band stop filter")
    NT_NUMBER(float, Scale, 1, -100, 200, 0.1)
    NT_SETTING(Experiment::RRAlgorithm, RRDetector, Experiment::ECG)
    NT_SETTING(QString, RRData, "")
    NT_INFO(RRData, NotVisible, "true")
    NT_SETTING(QString, SegmentsData, "")
    NT_INFO(SegmentsData, NotVisible, "true")

public:
    // The dimension the ECG viewers display, one for the whole module; MS until a viewer
    // sets it. Exports and the recalculations the experiment starts itself use it.
    static inline SorvikaCommon::DimensionRR currentDimension = SorvikaCommon::MS;

    // Opens the record through the reader cache; does not read the experiment file.
    Experiment(QString recordPath, bool autosave);
    // Writes the R peaks and segments (saveData) before it goes.
    ~Experiment() override;

    // Reads the file; property changes it makes start no filtering or detection of their
    // own, since the reload ends by applying the filters and loading the R peaks.
    bool reload() override;
    // The side file changed since this experiment last read or wrote it (network sync
    // brought a version corrected on another computer, another program wrote it).
    bool fileChangedElsewhere() const;

    // The record this experiment analyses.
    QString recordPath() const;
    EDFDataProvider* dataProvider() const { return provider; }
    // R peak index (clamped to the list) in seconds; 0 without R peaks.
    double rPeakSeconds(int index) const;

    // Segments. currentSegment selects the statistics window; the viewers set it directly
    // and recalculate.
    const QList<ExperimentSegment>& segments() const { return segmentList; }
    int currentSegment() const { return current; }
    void setCurrentSegment(int index) { current = index; }
    QList<int> segmentIndices() const;
    // The current segment's offset; 0 when the current segment is no valid index.
    int segmentStart() const;
    // Sets the current segment's offset (negative offsets count as 0) and emits
    // changedSpectrumOffset; nothing for an invalid current segment. Saved by saveData.
    void setSegmentOffset(int offset);
    // Appends a segment named "Segment" and the new count at offset 0, saves, returns the
    // new count.
    int addSegment();
    // False for an index out of range or the last remaining segment.
    bool removeSegment(int index);
    // Forgets every segment: a new detection starts without them, and saveData stores the
    // empty list, so the next load begins with the default segment.
    void clearSegments() { segmentList.clear(); }

    // With autosave on, writes the R peaks and the segments into the file and saves it.
    // Nothing before the file was loaded, so that an experiment whose record did not open
    // never replaces the R peaks and segments of its file with empty ones.
    void saveData();
    // Subject, comment and segment lines of an experiment file (or of the record's file
    // for a path ending in ".edf"), without opening the record.
    static ExperimentSummary readSummary(QString path);

    // R peaks: from the file, or detected on the ECG channel when the file holds none.
    const QList<double>& rPeaks() const { return peaks; }
    void loadRPeaks();
    void redetectRPeaks();
    // A manual edit: stores the list in the file (an empty list makes the next load detect
    // anew) and loads it back. The caller recalculates.
    void setRPeaks(const QList<double>& timesMs);
    // The R peaks of one ECG channel in ms: the samples are inverted (recordings store the
    // negated signal) and run through the chosen detector, at a quarter of the time scale
    // for rodents. In a widget application the user sees the progress and may cancel;
    // a cancelled detection finds no peaks.
    // cancelled, when given, tells a cancelled detection from one that found nothing.
    static QList<double> detectRPeaks(QList<float> samples, float rate, RRAlgorithm algorithm,
                                      SorvikaCommon::ECGProcessingTemplate templ,
                                      bool* cancelled = nullptr);
    // The samples of a channel of the record in microvolts, as the detectors take them:
    // their amplitude limits hold for a record kept in V or mV only after this.
    QList<float> ecgMicrovolts(int channel) const;
    // Whether the user cancelled the last detection of R peaks (the experiment then has
    // none until the next one).
    bool detectionCancelled() const { return cancelledDetection; }
    // The time divisor of the detectors for the template: rodent hearts beat four times as
    // fast.
    static float timeDivisorOf(SorvikaCommon::ECGProcessingTemplate templ);
    // The mean heart rates (bpm) the detector's limits for the template allow.
    static std::pair<double, double> heartRateRange(SorvikaCommon::ECGProcessingTemplate templ);
    // What the user should know about the record file (never closed, cut short); empty when
    // nothing or when it cannot be read.
    QString recordNotice() const;
    // When the recording began, from the record's header; invalid when it cannot be read.
    QDateTime recordStart() const;

    // Rebuilds the RR series, histogram and rhythmogram in the dimension, then the indices
    // and the spectrum of the current segment's window.
    void recalculate(SorvikaCommon::DimensionRR dimension);
    // Takes the band table of the experiment's template and recalculates.
    void reloadBands();
    static QMap<int, int> rrHistogram(const QList<int>& rr, int start,
                                      SorvikaCommon::DimensionRR dimension, float* minCount,
                                      float* maxCount);

    const QList<int>& rawRR() const { return series.rawRR; }
    const QList<int>& markedRR() const { return series.markedRR; }
    const QList<int>& acceptedRR() const { return series.acceptedRR; }
    const QList<int>& displayRR() const { return series.displayRR; }
    const QList<int>& displayAcceptedRR() const { return series.displayAcceptedRR; }
    float minRR() const { return series.minRR; }
    float maxRR() const { return series.maxRR; }
    float minRRDisplay() const { return series.minRRDisplay; }
    float maxRRDisplay() const { return series.maxRRDisplay; }
    const QMap<int, int>& histogram() const { return series.histogram; }
    float histogramMinCount() const { return series.histogramMinCount; }
    float histogramMaxCount() const { return series.histogramMaxCount; }
    const QList<float>& rhythmogram() const { return series.rhythmogram; }
    // The dimension of the display lists, the histogram and the rhythmogram: the one of the
    // last recalculation.
    SorvikaCommon::DimensionRR displayDimension() const { return seriesDimension; }
    const HrvBandTable& bands() const { return bandList; }

    // The 26 index rows of the current segment's window, then statsUpdated. A window
    // without intervals (no R peaks, or an offset at or beyond the accepted intervals)
    // leaves no rows and no spectrum.
    void calculateStats();
    const QList<HrvStatRow>& stats() const { return statRows; }
    // The mean heart rate (bpm) of the current window's accepted intervals; not a number
    // for an empty window.
    float windowHeartRate() const { return windowRate; }
    static double pNN(const QList<float>& rr, float threshold);
    // The row name, or the description (with the band range for TP, HF, LF and VLF). The
    // range is written with the interface's decimal sign, or with a point for a file, as the
    // exports write their other numbers.
    QString calcTypeText(CalcType type, bool description, bool forFile = false) const;
    HrvStatRow makeStatRow(CalcType type, float value, QString unit, bool isInteger) const;

    SpectrumAnalyzer* spectrumAnalyzer() const { return analyzer; }
    bool spectrumSmoothing() const { return smoothing; }
    // Switches the 5-value smoothing of the spectrum window and recalculates the indices.
    void setSpectrumSmoothing(bool on);
    const QList<float>& spectrum() const { return spectrumValues; }
    const QList<float>& spectrumFrequencies() const { return spectrumBins; }

    // Pulse ranges: one heart-rate range per block of a minute of intervals, kept in a side
    // file beside the experiment file. Written from the intervals in ms of the current R
    // peaks (never from display values converted back); pulseRangeCalculated follows, also
    // when the file could not be written.
    QString pulseRangePath() const;
    void writePulseRangeFile();
    // The blocks of the side file, written first when it is missing.
    QList<PulseRangeSample> pulseRanges();
    static void writePulseRangeLine(QIODevice* device, int elapsedMs,
                                    const PulseRangeSample& sample);

    // Exports of the current segment (the callers recalculate first).
    void writeXlsxSheet(XlsxWorkbook* workbook, SorvikaCommon::ExportListNameFormat format);
    void writeRRDataSheet(XlsxWorkbook* workbook);
    QString toCsvText(QString columnSeparator, QString lineSeparator);
    // Annotation time in ms -> text, without synchronisation marks; empty when the record
    // cannot be opened.
    QMap<qint64, QString> readLabels() const;

signals:
    void changedSpectrumOffset(int offset);
    void pulseRangeCalculated();
    void statsUpdated();
    void channelChanged(int index);
    // The side file was replaced while open (as network sync lands another computer's
    // version) and has been read again: what shows the experiment shows it afresh.
    void readAgain();

private:
    // The side file as last read or written: size, modification and status-change times.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 modifiedMs = 0;
        qint64 changedMs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    FileStamp fileStamp() const;
    // The side file and its folder are watched, so that a file replaced while the record
    // is open is read again at once.
    void watchFile();
    void fileTouched();
    // A setting changed while the file changed elsewhere: the file is read again and the
    // one change is made on what it holds.
    void keepNewerFile(const QString& setting);

    void afterReload();
    void applyFilters();
    void clearStats();
    QString defaultSegmentName(int number) const;

    EDFDataProvider* provider = nullptr;
    SpectrumAnalyzer* analyzer = nullptr;
    ConnectionHelper connections{QStringLiteral("Experiment")};
    QList<ExperimentSegment> segmentList;
    int current = 0;
    QList<double> peaks;
    // Changes with every new set of R peaks; the series was built from the set and in the
    // dimension noted beside it.
    quint64 peaksRevision = 0;
    quint64 seriesRevision = ~quint64(0);
    SorvikaCommon::DimensionRR seriesDimension = SorvikaCommon::MS;
    RRSeries series;
    HrvBandTable bandList;
    QList<HrvStatRow> statRows;
    float windowRate = std::numeric_limits<float>::quiet_NaN();
    bool cancelledDetection = false;
    bool smoothing = true;
    QList<float> spectrumValues;
    QList<float> spectrumBins;
    // The file was read and the R peaks loaded (afterReload ran).
    bool loaded = false;
    bool readingFile = false;
    FileStamp stamp;
    QFileSystemWatcher* watcher = nullptr;
    // A detection after another (the channel or detector changed, the next record of a
    // page) reuses the arrays of the one before while the experiment is open.
    RPeakScratch::Keeping detectionArrays;
};
