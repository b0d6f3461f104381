/*
 * Keeps the heart-rate analysis of one ECG record and carries it from the settings file to the
 * index rows. Data flows one way: reload() ends in afterReload(), which sets segments, filters and
 * R peaks; recalculate() turns the peaks into an RR series; calculateStats() cuts the current
 * segment's window out of it and fills the rows and the spectrum. New peaks do not refresh the
 * results by themselves, so recalculate() has to follow. A revision counter tells whether the
 * series still matches the peaks, and a stamp of the settings file tells whether someone else has
 * written it, which decides between saving and reading again.
 */
#include "hrv/experiment/Experiment.h"

#include "analysis/ecg/RPeakRules.h"
#include "analysis/ecg/RPeakScan.h"
#include "core/app/AppHelper.h"
#include "core/language/LanguageContext.h"
#include "core/numeric/NumericFunctions.h"
#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFReaderDepo.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/common/ChannelUnits.h"
#include "hrv/experiment/RPeakDetection.h"
#include "hrv/experiment/RPeakText.h"
#include "hrv/export/ExperimentExport.h"
#include "hrv/rr/HrvIndices.h"
#include "hrv/rr/PulseRangeFile.h"
#include "hrv/rr/RRSpectrum.h"
#include "signal/spectrum/SpectrumAnalyzer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMetaEnum>

#include <algorithm>

namespace {

const QString RecordSuffix = QStringLiteral(".edf");
const QString FileSuffix = QStringLiteral(".settings");
// The record's own suffix stays in the name: "a.edf" has its settings in "a.edf.settings".
const QString ExperimentSuffix = RecordSuffix + FileSuffix;
// The owner key under which the annotations of a record are borrowed from the reader cache.
const QString LabelsReaderKey = QStringLiteral("expECG");

// Holds untranslated source texts. They are looked up at each call of calcTypeText, so the table
// can be built before a translator is installed.
struct CalcTypeText
{
    Experiment::CalcType type;
    const char* name;
    const char* description;
};

// Row names and descriptions, translated in the context "CalcType".
const CalcTypeText CalcTexts[] = {
    {Experiment::HeartRate, QT_TRANSLATE_NOOP("CalcType", "HR"),
     QT_TRANSLATE_NOOP("CalcType", "Heart rate (bpm)")},
    {Experiment::RRNN, QT_TRANSLATE_NOOP("CalcType", "RRNN"),
     QT_TRANSLATE_NOOP("CalcType", "Average RR duration (ms)")},
    {Experiment::SDNN, QT_TRANSLATE_NOOP("CalcType", "SDNN"),
     QT_TRANSLATE_NOOP("CalcType", "Standard deviation of normal RR intervals (ms)")},
    {Experiment::RMSSD, QT_TRANSLATE_NOOP("CalcType", "RMSSD"),
     QT_TRANSLATE_NOOP("CalcType", "Square root of mean-square sequential RR intervals (ms)")},
    {Experiment::pNN3, QT_TRANSLATE_NOOP("CalcType", "pNN3"),
     QT_TRANSLATE_NOOP("CalcType", "Percentage of RR intervals, different from the previous "
                                   "one for more than 3 ms (%)")},
    {Experiment::pNN5, QT_TRANSLATE_NOOP("CalcType", "pNN5"),
     QT_TRANSLATE_NOOP("CalcType", "Percentage of RR intervals, different from the previous "
                                   "one for more than 5 ms (%)")},
    {Experiment::pNN10, QT_TRANSLATE_NOOP("CalcType", "pNN10"),
     QT_TRANSLATE_NOOP("CalcType", "Percentage of RR intervals, different from the previous "
                                   "one for more than 10 ms (%)")},
    {Experiment::CV, QT_TRANSLATE_NOOP("CalcType", "CV"),
     QT_TRANSLATE_NOOP("CalcType", "Variation coefficient - normalized evaluation of SDRR "
                                   "(%), CV = SDNN / RRNN * 100%")},
    {Experiment::Mo, QT_TRANSLATE_NOOP("CalcType", "Mo"),
     QT_TRANSLATE_NOOP("CalcType", "Mode - most occuring RR intervals value range (ms)")},
    {Experiment::AMo, QT_TRANSLATE_NOOP("CalcType", "AMo"),
     QT_TRANSLATE_NOOP("CalcType",
                       "Mode amplitude - the amount of cardiosignals equal to the Mode value")},
    {Experiment::Min, QT_TRANSLATE_NOOP("CalcType", "Min"),
     QT_TRANSLATE_NOOP("CalcType", "Minimum RR value")},
    {Experiment::Max, QT_TRANSLATE_NOOP("CalcType", "Max"),
     QT_TRANSLATE_NOOP("CalcType", "Maximum RR value")},
    {Experiment::VariableRange, QT_TRANSLATE_NOOP("CalcType", "VR"),
     QT_TRANSLATE_NOOP("CalcType", "Variation range - difference between max and min value "
                                   "of RR intervals (мс)")},
    {Experiment::TensionIndex, QT_TRANSLATE_NOOP("CalcType", "TI"),
     QT_TRANSLATE_NOOP("CalcType", "Tension index, TI=AMo/(2×VR×Mo)")},
    {Experiment::TensionIndexRodent, QT_TRANSLATE_NOOP("CalcType", "TIrod"),
     QT_TRANSLATE_NOOP("CalcType",
                       "Tension index [for rodents], TI=(АМо/(2×VR×Мо))×(50/7,8)×1000")},
    {Experiment::VegBalanceIndex, QT_TRANSLATE_NOOP("CalcType", "VBI"),
     QT_TRANSLATE_NOOP("CalcType", "Vegetation balance index, VBI = AMo/VR")},
    {Experiment::VegRhythmIndex, QT_TRANSLATE_NOOP("CalcType", "VRI"),
     QT_TRANSLATE_NOOP("CalcType", "Vegetation rhythm index, VRI = 1/(Mo×VR)")},
    {Experiment::AdaptProcRegIndex, QT_TRANSLATE_NOOP("CalcType", "ARPI"),
     QT_TRANSLATE_NOOP("CalcType", "Adaptation index of regulatory processes, ARPI = AMo/Mo")},
    {Experiment::TP, QT_TRANSLATE_NOOP("CalcType", "TP"),
     QT_TRANSLATE_NOOP("CalcType", "Observed spectrum frequency range (for TP)")},
    {Experiment::HF, QT_TRANSLATE_NOOP("CalcType", "HF"),
     QT_TRANSLATE_NOOP("CalcType", "High frequency range")},
    {Experiment::LF, QT_TRANSLATE_NOOP("CalcType", "LF"),
     QT_TRANSLATE_NOOP("CalcType", "Low frequency range")},
    {Experiment::VLF, QT_TRANSLATE_NOOP("CalcType", "VLF"),
     QT_TRANSLATE_NOOP("CalcType", "Very low frequency range")},
    {Experiment::HF_percent, QT_TRANSLATE_NOOP("CalcType", "HF%"),
     QT_TRANSLATE_NOOP("CalcType", "High frequency spectrum portion (%)")},
    {Experiment::LF_percent, QT_TRANSLATE_NOOP("CalcType", "LF%"),
     QT_TRANSLATE_NOOP("CalcType", "Low frequency spectrum portion (%)")},
    {Experiment::VLF_percent, QT_TRANSLATE_NOOP("CalcType", "VLF%"),
     QT_TRANSLATE_NOOP("CalcType", "Very low frequency spectrum portion (%)")},
    {Experiment::LFtoHF, QT_TRANSLATE_NOOP("CalcType", "LF/HF"),
     QT_TRANSLATE_NOOP("CalcType", "Vagosympathetic interaction index")},
    {Experiment::IC, QT_TRANSLATE_NOOP("CalcType", "IC"),
     QT_TRANSLATE_NOOP("CalcType", "Index of centralization, IC = (LF + HF) / VLF")},
};

// The position of a spectral row's band in the band table.
int bandPosition(Experiment::CalcType type)
{
    // These positions must follow the order of the table that SorvikaCommon::bandTable returns.
    // Position 3 belongs to no row here, and -1 tells calcTypeText that the row has no frequency
    // range to add.
    switch (type) {
    case Experiment::VLF:
        return 0;
    case Experiment::LF:
        return 1;
    case Experiment::HF:
        return 2;
    case Experiment::TP:
        return 4;
    default:
        return -1;
    }
}

QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

} // namespace

Experiment::Experiment(QString recordPath, bool autosave)
    : ExperimentBase(recordPath + FileSuffix, autosave)
{
    // A function-local static runs its initialiser once per process, so the types are registered
    // with the first experiment and not again for later ones.
    static const bool registered = [] {
        qRegisterMetaType<Experiment::CalcType>("Experiment::CalcType");
        qRegisterMetaType<Experiment::RRAlgorithm>("Experiment::RRAlgorithm");
        return true;
    }();
    Q_UNUSED(registered);

    // The side file may be replaced while the record is open (network sync brings a
    // correction made on another computer): what this page holds never overwrites it.
    connections << connect(this, &NTSettings::saved, this, [this] { stamp = fileStamp(); });
    // The slot has to run inside the property change itself, so that a newer file is noticed
    // before control returns to whoever changed the setting.
    connections << connect(this, &AbstractSettings::propertyChanged, this,
                           &Experiment::keepNewerFile, Qt::DirectConnection);
    analyzer = new SpectrumAnalyzer(this);
    // One spectrum per window of the record: measuring the plan would cost the first record
    // of the process more than all its windows' transforms.
    analyzer->setPlanning(RealFft::Planning::Estimated);
    analyzer->setSmoothingWindowPercent(20);
    analyzer->setWindowStep(0);
    // The bands can change from two sides, the template of this experiment and the shared
    // templates, and both lead to the same reload.
    connections << connect(this, &ExperimentBase::changedECGTemplate, this,
                           &Experiment::reloadBands);
    connections << connect(SorvikaCommon::Instance(), &SorvikaCommon::templateChanged, this,
                           &Experiment::reloadBands);
    // There are no R peaks yet, so this fills the band table and leaves the statistics empty. It
    // needs no provider and therefore also works for a record that fails to open.
    reloadBands();

    provider = new EDFDataProvider(recordPath, this);
    // Returning here leaves the reloaded signal unconnected, so afterReload does not run and
    // loaded stays false. That flag is what keeps saveData from writing empty peaks and segments
    // over the file.
    if (!provider->isValid())
        return;
    if (provider->getChannelCount() < 1) {
        AppHelper::warningMessage(tr("No channels!"), QString());
        return;
    }
    // Values read from the file start nothing of their own: the reload ends by applying the
    // filters and loading the R peaks once.
    auto refilter = [this] {
        if (!readingFile)
            applyFilters();
    };
    connections << connect(this, &Experiment::changedHPF, this, refilter);
    connections << connect(this, &Experiment::changedLPF, this, refilter);
    connections << connect(this, &Experiment::changedBSF, this, refilter);
    connections << connect(this, &Experiment::changedScale, this, refilter);
    connections << connect(this, &Experiment::changedRRDetector, this, [this] {
        if (!readingFile)
            redetectRPeaks();
    });
    // The setting counts channels from 1 and the signal from 0, so setting 1 is sent as channel 0.
    // Directly connected listeners hear of the new channel while the old R peaks are still in
    // place.
    connections << connect(this, &Experiment::changedChannelIndex, this, [this](int index) {
        if (!loaded || readingFile)
            return;
        emit channelChanged(index - 1);
        redetectRPeaks();
    });
    // An offset moves the window but not the peaks, so this recalculation reuses the RR series and
    // redoes the histogram, the indices and the spectrum.
    connections << connect(this, &Experiment::changedSpectrumOffset, this,
                           [this] { recalculate(currentDimension); });
    connections << connect(this, &NTSettings::reloaded, this, &Experiment::afterReload);
}

Experiment::~Experiment()
{
    // A file changed elsewhere holds more than this closing page, which leaves it as it is.
    if (!fileChangedElsewhere())
        saveData();
    // The connections go first, so that no handler can reach the provider or the analyzer while
    // they are being deleted. Both are deleted here and not left to the QObject parent, which
    // would do it after this class's members are gone.
    connections.clear();
    delete provider;
    provider = nullptr;
    delete analyzer;
    analyzer = nullptr;
}

bool Experiment::reload()
{
    // While this flag is set, the property handlers neither filter nor detect, and keepNewerFile
    // ignores the changes that reading makes. It is a plain flag and not a counter, so reloads
    // must not be nested.
    readingFile = true;
    const bool result = ExperimentBase::reload();
    // The stamp is taken after the read, so a write made in the course of the reload counts as
    // this experiment's own.
    stamp = fileStamp();
    readingFile = false;
    watchFile();
    return result;
}

void Experiment::watchFile()
{
    // Without autosave the experiment does not write its file on its own, so changes made
    // elsewhere cannot collide with it and nothing is watched.
    if (!getAutoSave() || getFilepath().isEmpty())
        return;
    if (!watcher) {
        watcher = new QFileSystemWatcher(this);
        connect(watcher, &QFileSystemWatcher::fileChanged, this, &Experiment::fileTouched);
        // A file renamed into place shows in its folder.
        connect(watcher, &QFileSystemWatcher::directoryChanged, this, &Experiment::fileTouched);
    }
    const QString folder = QFileInfo(getFilepath()).absolutePath();
    // The folder is added once and stays watched, while the file's watch is renewed at each call.
    if (!watcher->directories().contains(folder))
        watcher->addPath(folder);
    // A file renamed over the one watched is another file: it is watched anew.
    if (!watcher->files().isEmpty())
        watcher->removePaths(watcher->files());
    // A missing file cannot be watched. The folder's watch covers that case: when the file
    // appears, fileTouched runs and comes back here to add it.
    if (QFileInfo::exists(getFilepath()))
        watcher->addPath(getFilepath());
}

void Experiment::fileTouched()
{
    // The watch is renewed before any early return, because a replaced file has lost its watch
    // even when this event needs no reload.
    watchFile();
    // The folder's watch also reports changes to neighbouring files, and the experiment's own
    // saves arrive here too. Comparing stamps sorts them out, since the handler of the saved
    // signal has already renewed the stamp.
    if (readingFile || !loaded || !fileChangedElsewhere())
        return;
    // The page shows what the file now holds, and its next save starts from there.
    qInfo() << "Experiment:" << getFilepath() << "replaced while open; read again";
    reload();
    emit readAgain();
}

Experiment::FileStamp Experiment::fileStamp() const
{
    // A missing file gives the default stamp. Two missing files therefore compare equal, while a
    // file that is created or deleted differs from the stamp before it.
    FileStamp now;
    const QFileInfo info(getFilepath());
    if (getFilepath().isEmpty() || !info.exists())
        return now;
    now.exists = true;
    now.size = info.size();
    now.modifiedMs = info.lastModified().toMSecsSinceEpoch();
    // A file renamed into place keeps the times it was given; its status changes.
    now.changedMs = info.metadataChangeTime().toMSecsSinceEpoch();
    return now;
}

bool Experiment::fileChangedElsewhere() const
{
    // Any difference counts, also a deleted file or one with an older time, because the stamps are
    // compared for equality and not for age.
    return getAutoSave() && !(fileStamp() == stamp);
}

void Experiment::keepNewerFile(const QString& setting)
{
    if (readingFile || !fileChangedElsewhere())
        return;
    qWarning() << "Experiment:" << getFilepath() << "changed elsewhere; read again";
    // The new value is taken out first, because the reload overwrites every setting with what the
    // file holds.
    const QVariant value = getValue(setting);
    // The reload also renews the stamp. When setValue below reports a change and this slot runs
    // again, it finds no difference and returns, which ends the recursion.
    reload();
    // Saved at once, onto what the file holds now.
    setValue(setting, value);
    emit readAgain();
}

QString Experiment::recordPath() const
{
    QString path = getFilepath();
    // The test is case-sensitive: "a.edf.settings" gives "a.edf" here, while "A.EDF.settings"
    // falls through to the suffix cut below and gives "A.EDF".
    if (path.contains(ExperimentSuffix))
        return path.replace(ExperimentSuffix, RecordSuffix);
    // Records of other kinds keep their own suffix; never the experiment file itself.
    if (path.endsWith(FileSuffix))
        path.chop(FileSuffix.size());
    return path;
}

double Experiment::rPeakSeconds(int index) const
{
    if (peaks.isEmpty())
        return 0;
    // R peaks are kept in milliseconds, so a peak at 1500 gives 1.5. An index of -1 yields the
    // first peak and one past the end yields the last.
    return peaks[std::clamp<qsizetype>(index, 0, peaks.size() - 1)] / 1000.0;
}

QList<int> Experiment::segmentIndices() const
{
    QList<int> indices;
    for (int i = 0; i < segmentList.size(); ++i)
        indices << i;
    return indices;
}

int Experiment::segmentStart() const
{
    // The check is needed because setCurrentSegment accepts any number, and clearSegments and
    // removeSegment leave the selection as it was. The offset counts accepted RR intervals, not
    // milliseconds.
    if (current < 0 || current >= segmentList.size())
        return 0;
    return segmentList[current].offset;
}

void Experiment::setSegmentOffset(int offset)
{
    if (current < 0 || current >= segmentList.size())
        return;
    // There is no upper limit here. An offset past the last interval is kept, and calculateStats
    // then leaves no rows.
    offset = std::max(0, offset);
    segmentList[current].offset = offset;
    emit changedSpectrumOffset(offset);
}

QString Experiment::defaultSegmentName(int number) const
{
    return tr("Segment") + QLatin1Char(' ') + QString::number(number);
}

int Experiment::addSegment()
{
    // The name is numbered by the new count, so the third segment becomes "Segment 3" in the
    // interface language of that moment. It is stored as plain text and does not follow a later
    // change of language.
    segmentList.append({defaultSegmentName(int(segmentList.size()) + 1), 0});
    saveData();
    // The size is read after saving, because saveData may have replaced the list with that of a
    // newer file.
    return int(segmentList.size());
}

bool Experiment::removeSegment(int index)
{
    // One segment has to remain, since the statistics and exports work on a current segment. The
    // selection is not moved, so the caller picks a valid one after a removal.
    if (index < 0 || index >= segmentList.size() || segmentList.size() == 1)
        return false;
    segmentList.removeAt(index);
    saveData();
    return true;
}

void Experiment::saveData()
{
    if (!getAutoSave() || !loaded)
        return;
    // The R peaks and segments held here are older than the file: the page reads it again.
    if (fileChangedElsewhere()) {
        reload();
        return;
    }
    // The peaks and segments live in members, and the two text settings are only their stored
    // form. They have to be brought up to date before save(), which writes the settings.
    setRRData(RPeakText::format(peaks));
    const QString segmentsText = ExperimentSegment::formatList(segmentList);
    // The setter is skipped for unchanged text, so that a plain save does not announce a change of
    // segments.
    if (segmentsText != getSegmentsData())
        setSegmentsData(segmentsText);
    save();
}

ExperimentSummary Experiment::readSummary(QString path)
{
    QString filePath;
    if (path.endsWith(FileSuffix))
        filePath = path;
    else if (path.endsWith(RecordSuffix, Qt::CaseInsensitive))
        filePath = path.replace(RecordSuffix, ExperimentSuffix);
    else
        return {};
    // A missing or unreadable file gives an empty summary, which looks the same as a file without
    // these tags.
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    ExperimentSummary summary;
    summary.patientName =
        TextHelper::XMLTagContent(text, QStringLiteral("PatientName"), Qt::CaseInsensitive);
    summary.patientComment =
        TextHelper::XMLTagContent(text, QStringLiteral("PatientComment"), Qt::CaseInsensitive);
    // Trimming keeps a closing line break from adding an empty line. Splitting an empty text still
    // gives one empty string, so the list has at least one entry once the file was read.
    summary.segmentLines =
        TextHelper::XMLTagContent(text, QStringLiteral("SegmentsData"), Qt::CaseInsensitive)
            .trimmed()
            .split(QLatin1Char('\n'));
    return summary;
}

void Experiment::afterReload()
{
    segmentList = ExperimentSegment::parseList(getSegmentsData());
    // The selection starts at 0, so at least one segment must exist for the offset methods to have
    // something to work on.
    if (segmentList.isEmpty())
        segmentList.append({defaultSegmentName(1), 0});
    applyFilters();
    loadRPeaks();
    // Set last, so that during the first load saveData cannot write before both the segments and
    // the peaks are in place.
    loaded = true;
}

void Experiment::applyFilters()
{
    // Changing a filter does not touch the R peaks already found. They are detected anew after a
    // change of channel or detector, or on request.
    provider->applyFilters(getHPF(), getLPF(), getBSF(), getScale());
}

void Experiment::loadRPeaks()
{
    peaks.clear();
    // Raised even if the same peaks come back, so the next recalculate() builds the series again.
    ++peaksRevision;
    cancelledDetection = false;
    // Stored peaks win over detection, which is how manual edits survive reopening. An empty text
    // is the sign to detect.
    const QString text = getRRData();
    if (!text.isEmpty()) {
        peaks = RPeakText::parse(text);
        return;
    }
    if (!provider || !provider->isValid() || provider->getChannelCount() < 1)
        return;
    // The setting counts from 1. With three channels, setting 2 selects channel 1, while setting 5
    // gives 4, which is out of range and falls back to channel 0.
    int channel = getChannelIndex() - 1;
    if (channel < 0 || channel >= provider->getChannelCount())
        channel = 0;
    peaks = detectRPeaks(ecgMicrovolts(channel), provider->getSamplingRate(), getRRDetector(),
                         getECGTemplate(), &cancelledDetection);
    // The result is put into the setting, so later loads parse it and skip the detection. After a
    // cancelled detection the list is empty, and the next load tries again.
    setRRData(RPeakText::format(peaks));
}

QList<float> Experiment::ecgMicrovolts(int channel) const
{
    if (!provider || channel < 0)
        return {};
    QList<float> samples = provider->getSingleChannelDataSamples(unsigned(channel), 0, -1);
    const QList<double> gains = ChannelUnits::recordGains(recordPath());
    // A gain of 1 needs no pass over the samples, and a channel without an entry in the list keeps
    // its values as read.
    if (channel < gains.size() && gains[channel] != 1.0)
        multiplyVectorInplace(samples, float(gains[channel]));
    return samples;
}

float Experiment::timeDivisorOf(SorvikaCommon::ECGProcessingTemplate templ)
{
    return templ == SorvikaCommon::Rodent ? 4.0f : 1.0f;
}

std::pair<double, double> Experiment::heartRateRange(SorvikaCommon::ECGProcessingTemplate templ)
{
    // The longest interval gives the lowest rate. If it were 2 s, the lower bound would be 60 / 2
    // = 30 bpm for the human template and 240 / 2 = 120 bpm for rodents.
    const double beatsPerMinute = 60.0 * timeDivisorOf(templ);
    return {beatsPerMinute / RPeakRules::LongestRRSeconds,
            beatsPerMinute / RPeakRules::ShortestRRSeconds};
}

QString Experiment::recordNotice() const
{
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(recordPath(), LabelsReaderKey);
    if (!reader || !reader->open())
        return QString();
    return reader->warning();
}

QDateTime Experiment::recordStart() const
{
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(recordPath(), LabelsReaderKey);
    if (!reader || !reader->open())
        return QDateTime();
    return reader->startDate();
}

void Experiment::redetectRPeaks()
{
    // Emptying the text is what makes loadRPeaks detect and not parse, so manual edits are
    // dropped. The caller recalculates afterwards.
    setRRData(QString());
    loadRPeaks();
}

void Experiment::setRPeaks(const QList<double>& timesMs)
{
    peaks = timesMs;
    // Members and revision are set before the setter below, whose change signal may run other code
    // that should already find the new list.
    ++peaksRevision;
    setRRData(RPeakText::format(peaks));
    // Reading the text back leaves the list exactly as a later opening of the file would give it,
    // and an empty list goes on to detection.
    loadRPeaks();
}

QList<double> Experiment::detectRPeaks(QList<float> samples, float rate, RRAlgorithm algorithm,
                                       SorvikaCommon::ECGProcessingTemplate templ,
                                       bool* cancelled)
{
    // The samples come in by value, so inverting them in place does not reach the caller's list.
    multiplyVectorInplace(samples, -1.0f);
    // In blocks off the GUI thread: a day of ECG is too long to hold its working copies at
    // once or to freeze the window for.
    RPeakScan scan(algorithm == ECG, rate, timeDivisorOf(templ), 1.0f);
    const bool completed = RPeakDetection::run(scan, samples);
    if (cancelled)
        *cancelled = !completed;
    // What a cancelled scan had found so far is discarded, so a partial list cannot pass for the
    // whole record's peaks.
    if (!completed)
        return {};
    // Times from sample positions in double precision: a float holds whole milliseconds
    // only for the first four and a half hours.
    QList<double> times;
    const QList<int>& positions = scan.positions();
    times.reserve(positions.size());
    // Position 500 at 250 Hz becomes 500 * 1000.0 / 250 = 2000 ms. The factor is a double because
    // an int product would overflow beyond position 2,147,483, about 2.4 hours at that rate.
    for (int position : positions)
        times.append(position * 1000.0 / double(rate));
    return times;
}

void Experiment::recalculate(SorvikaCommon::DimensionRR dimension)
{
    // Stepping through segments changes the window, not the series: a long record's
    // intervals are derived once per set of R peaks and dimension.
    if (seriesRevision != peaksRevision || seriesDimension != dimension) {
        // seriesRevision starts at the largest value and peaksRevision at 0, so the first call
        // builds the series even when there are no peaks.
        series.build(peaks, dimension);
        series.buildRhythmogram();
        seriesRevision = peaksRevision;
        seriesDimension = dimension;
    }
    // The histogram depends on the segment's start and is therefore rebuilt each time, outside the
    // cached part.
    series.buildHistogram(segmentStart(), dimension);
    calculateStats();
}

void Experiment::reloadBands()
{
    // calcTypeText reads this table too, so the ranges in the row descriptions change together
    // with the spectral values.
    bandList = SorvikaCommon::Instance()->bandTable(getECGTemplate());
    recalculate(currentDimension);
}

QMap<int, int> Experiment::rrHistogram(const QList<int>& rr, int start,
                                       SorvikaCommon::DimensionRR dimension, float* minCount,
                                       float* maxCount)
{
    return RRSeries::histogramOf(rr, start, dimension, minCount, maxCount);
}

void Experiment::clearStats()
{
    statRows.clear();
    spectrumValues.clear();
    spectrumBins.clear();
}

void Experiment::calculateStats()
{
    const QList<int>& accepted = series.acceptedRR;
    const int start = segmentStart();
    // The window ends at the last accepted interval: with 500 of them and an offset of 450 it
    // holds 50 at most. The sum is formed in qsizetype, so a very large offset cannot overflow an
    // int.
    const int end =
        int(std::min<qsizetype>(accepted.size(), qsizetype(start) + RRSeries::WindowLength));
    // Reset before the early return, so that an empty window does not keep the heart rate of the
    // one before.
    windowRate = std::numeric_limits<float>::quiet_NaN();
    if (start >= end) {
        // Rows of another window would pass for this one's.
        clearStats();
        // Announced for an empty window as well, so that the views drop the rows they show.
        emit statsUpdated();
        return;
    }
    const QList<int> windowMs = accepted.mid(start, end - start);
    QList<float> window;
    window.reserve(windowMs.size());
    for (int value : windowMs)
        window.append(float(value));

    const HrvTimeDomain time = HrvTimeDomain::of(window);
    windowRate = time.heartRate;
    const RRSpectrum spectral = RRSpectrum::of(windowMs, smoothing, analyzer, bandList);
    spectrumValues = spectral.spectrum;
    spectrumBins = spectral.frequencies;
    // The histogram is made in milliseconds whatever dimension is displayed, so the mode, the
    // range and the indices derived from them do not change when a viewer switches to bpm. The
    // series' own histogram follows the display and would not do here.
    const HrvPulsogram pulsogram =
        HrvPulsogram::of(rrHistogram(accepted, start, SorvikaCommon::MS, nullptr, nullptr));

    const QString bpm = QCoreApplication::translate("DimensionRR", "BPM");
    const QString ms = QCoreApplication::translate("DimensionRR", "MS");
    const QString ms2 = QCoreApplication::translate("Generic", "ms²");
    const QString percent = QStringLiteral("%");
    const bool human = getECGTemplate() == SorvikaCommon::Human;
    // Names, descriptions and units are translated while the rows are made, so after a change of
    // language they need another calculateStats(). The template decides which of the two tension
    // index rows appears, which keeps the count at 26.
    statRows = {
        makeStatRow(HeartRate, time.heartRate, bpm, false),
        makeStatRow(RRNN, time.rrnn, ms, false),
        makeStatRow(SDNN, time.sdnn, ms, false),
        makeStatRow(RMSSD, time.rmssd, ms, false),
        makeStatRow(pNN3, time.pnn3, percent, false),
        makeStatRow(pNN5, time.pnn5, percent, false),
        makeStatRow(pNN10, time.pnn10, percent, false),
        makeStatRow(CV, time.cv, percent, false),
        makeStatRow(Mo, pulsogram.mo, ms, true),
        makeStatRow(AMo, pulsogram.amo, QString(), true),
        makeStatRow(Min, pulsogram.min, ms, true),
        makeStatRow(Max, pulsogram.max, ms, true),
        makeStatRow(VariableRange, pulsogram.vr, ms, true),
        human ? makeStatRow(TensionIndex, pulsogram.tensionIndex, QString(), false)
              : makeStatRow(TensionIndexRodent, pulsogram.tensionIndexRodent, QString(), false),
        makeStatRow(VegBalanceIndex, pulsogram.vegBalanceIndex, QString(), false),
        makeStatRow(VegRhythmIndex, pulsogram.vegRhythmIndex, QString(), false),
        makeStatRow(AdaptProcRegIndex, pulsogram.adaptProcRegIndex, QString(), false),
        makeStatRow(TP, float(spectral.tp), ms2, false),
        makeStatRow(HF, float(spectral.hf), ms2, false),
        makeStatRow(LF, float(spectral.lf), ms2, false),
        makeStatRow(VLF, float(spectral.vlf), ms2, false),
        makeStatRow(HF_percent, float(spectral.hfPercent), percent, false),
        makeStatRow(LF_percent, float(spectral.lfPercent), percent, false),
        makeStatRow(VLF_percent, float(spectral.vlfPercent), percent, false),
        makeStatRow(LFtoHF, float(spectral.lfToHf), QString(), false),
        makeStatRow(IC, float(spectral.ic), QString(), false),
    };
    emit statsUpdated();
}

double Experiment::pNN(const QList<float>& rr, float threshold)
{
    return HrvTimeDomain::pNN(rr, threshold);
}

QString Experiment::calcTypeText(CalcType type, bool description, bool forFile) const
{
    for (const CalcTypeText& entry : CalcTexts) {
        if (entry.type != type)
            continue;
        if (!description)
            return translated("CalcType", entry.name);
        QString text = translated("CalcType", entry.description);
        const int position = bandPosition(type);
        // Rejects both the -1 of a row without a band and a table shorter than the position asked
        // for.
        if (position >= 0 && position < bandList.size()) {
            const QPointF range = bandList[position].second;
            const auto number = [forFile](double value) {
                return forFile ? QString::number(value, 'g', 6)
                               : LanguageContext::decimalText(value, 'g', 6);
            };
            // A band from 0.15 to 0.4 adds " 0.15-0.4 Hz" to the description.
            text += QLatin1Char(' ') + number(range.x()) + QLatin1Char('-') + number(range.y())
                    + QLatin1Char(' ')
                    + QCoreApplication::translate("Generic", "Hz");
        }
        return text;
    }
    // Reached by types without an entry in the table, such as BreathsPerMinute, which then show
    // their untranslated enum name.
    return QString::fromLatin1(QMetaEnum::fromType<CalcType>().valueToKey(type));
}

HrvStatRow Experiment::makeStatRow(CalcType type, float value, QString unit,
                                   bool isInteger) const
{
    // The description is stored twice, for the screen and for files, because the two may differ in
    // the decimal sign of the band range.
    return {calcTypeText(type, false), calcTypeText(type, true), calcTypeText(type, true, true),
            unit, value, isInteger};
}

void Experiment::setSpectrumSmoothing(bool on)
{
    smoothing = on;
    // Smoothing acts on the spectrum's window alone, so the RR series and the histogram can stay
    // as they are.
    calculateStats();
}

QString Experiment::pulseRangePath() const
{
    return PulseRangeFile::pathFor(getFilepath());
}

void Experiment::writePulseRangeFile()
{
    // An experiment whose record did not open has no intervals to stand for the record's.
    // The series may not have been built from the current R peaks yet; the artefact marks
    // do not depend on the dimension.
    if (!loaded) {
        qWarning() << "Pulse ranges: the record is not loaded" << recordPath();
    } else if (seriesRevision == peaksRevision) {
        PulseRangeFile::write(pulseRangePath(), series.markedRR);
    } else {
        // This local series hides the member called current. Building it aside leaves the
        // displayed series and its revision untouched until the next recalculate().
        RRSeries current;
        current.build(peaks, SorvikaCommon::MS);
        PulseRangeFile::write(pulseRangePath(), current.markedRR);
    }
    emit pulseRangeCalculated();
}

QList<PulseRangeSample> Experiment::pulseRanges()
{
    const QString path = pulseRangePath();
    // A file that exists is read as it stands and not compared with the peaks, so after an edit
    // writePulseRangeFile() has to run first.
    if (!QFile::exists(path) && loaded)
        writePulseRangeFile();
    return PulseRangeFile::read(path);
}

void Experiment::writePulseRangeLine(QIODevice* device, int elapsedMs,
                                     const PulseRangeSample& sample)
{
    PulseRangeFile::writeLine(device, elapsedMs, sample);
}

void Experiment::writeXlsxSheet(XlsxWorkbook* workbook,
                                SorvikaCommon::ExportListNameFormat format)
{
    // The exporter is created for this one call and works from the experiment's present rows and
    // series, which is why the recalculation has to come before it.
    ExperimentExport(*this).writeXlsxSheet(workbook, format);
}

void Experiment::writeRRDataSheet(XlsxWorkbook* workbook)
{
    ExperimentExport(*this).writeRRDataSheet(workbook);
}

QString Experiment::toCsvText(QString columnSeparator, QString lineSeparator)
{
    return ExperimentExport(*this).toCsvText(columnSeparator, lineSeparator);
}

QMap<qint64, QString> Experiment::readLabels() const
{
    QMap<qint64, QString> labels;
    EDFReaderLease reader = EDFReaderDepo::Instance()->lease(recordPath(), LabelsReaderKey);
    if (!reader || !reader->open())
        return labels;
    const QMap<qint64, QString> annotations = reader->getAnnotations();
    // The annotations were taken into a local map, so the reader can be given back before the
    // texts are worked through.
    reader.release();
    for (auto it = annotations.cbegin(); it != annotations.cend(); ++it) {
        const QString& text = it.value();
        // Only the start of the text counts: "SYNC 12" and "/x" are left out, while "Resync"
        // stays.
        if (text.startsWith(QStringLiteral("Sync"), Qt::CaseInsensitive)
            || text.startsWith(QLatin1Char('/')))
            continue;
        labels.insert(it.key(), TextHelper::replaceAllContinuous(text, QStringLiteral("  "),
                                                                 QStringLiteral(" ")));
    }
    return labels;
}
