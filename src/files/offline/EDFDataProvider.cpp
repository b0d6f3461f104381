/*
 * Serves samples, markers and header values of an EDF recording and, while filters are set,
 * samples from a filtered copy beside it. applyFilters starts from the recording each time, sends
 * it in blocks through filters of each channel into a temporary file, and opens that for reading.
 * Header values and markers still come from the recording. saveChanges moves the copy to its
 * target and keeps a file already there as a backup, so it needs a successful applyFilters first.
 */
#include "files/offline/EDFDataProvider.h"

#include "core/text/TextHelper.h"
#include "files/edf/EDFReader.h"
#include "files/edf/EDFWriter.h"
#include "files/edf/EdfAnnotationFile.h"
#include "files/edf/RecordingPass.h"
#include "signal/filters/ButterworthFilter.h"
#include "signal/filters/NotchFilter.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <memory>
#include <vector>

const QString EDFDataProvider::CacheKey = QStringLiteral("prov");

namespace {

constexpr int FilterOrder = 4;
constexpr float NotchWidth = 1.0f;

// A name beside the file that no other file has yet.
QString backupName(const QString& path)
{
    // For "rec.edf" and a stamp S this tries "rec.edf.S.bak", then "rec.edf.S-2.bak",
    // "rec.edf.S-3.bak" and so on, so two saves with the same stamp get separate backups.
    const QString stamp = TextHelper::DateTimeFileString(QDateTime::currentDateTime(), true);
    QString name = path + QLatin1Char('.') + stamp + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = path + QLatin1Char('.') + stamp + QLatin1Char('-') + QString::number(n)
               + QStringLiteral(".bak");
    return name;
}

} // namespace

EDFDataProvider::EDFDataProvider(QString path, QObject* parent)
    : GeneralDataProvider(parent), reader(path, CacheKey)
{
    // On failure filePath stays empty and valid stays false; the getters then answer with 0 or
    // empty results.
    if (!reader) {
        qDebug().noquote() << "INVALID FILE" << path;
        return;
    }
    valid = true;
    filePath = path;
}

EDFDataProvider::~EDFDataProvider()
{
    // Filter results that were not saved end with this object.
    dropFilteredCopy();
}

bool EDFDataProvider::isValid() const
{
    return valid;
}

float EDFDataProvider::getSamplingRate() const
{
    return reader ? reader->samplingRate() : 0.0f;
}

float EDFDataProvider::getDurationSeconds() const
{
    return reader ? float(reader->getSeconds()) : 0.0f;
}

int EDFDataProvider::getDurationSamples() const
{
    return reader ? int(reader->lengthSamples()) : 0;
}

int EDFDataProvider::getChannelCount() const
{
    return reader ? reader->channelAmount() : 0;
}

QStringList EDFDataProvider::getChannelNames() const
{
    QStringList names;
    if (!valid)
        return names;
    for (int i = 0; i < reader->channelAmount(); ++i)
        names.append(reader->getChannelName(i));
    return names;
}

QStringList EDFDataProvider::getChannelTypes() const
{
    if (!valid)
        return {};
    qDebug() << "EDFDataReader: getChannelTypes() NOT IMPLEMENTED";
    return QStringList(reader->channelAmount(), QStringLiteral("EEG"));
}

QList<float> EDFDataProvider::getSingleChannelDataSamples(unsigned channel, unsigned from, int to)
{
    if (!reader)
        return {};
    // The settings remain when applyFilters fails, so filteredReader is tested as well; without a
    // copy the recording itself is read.
    EDFReader* source = isFiltered() && filteredReader ? filteredReader.get() : reader.get();
    // The copy is padded to whole seconds; a view of it spans the recording, no more.
    qint64 end = std::min(source->lengthSamples(), reader->lengthSamples());
    // to is exclusive, and a negative value or one past the end means the end. With 1010 samples,
    // from 1000 and to -1 give the last 10.
    if (to >= 0 && to <= end)
        end = to;
    if (qint64(from) >= end)
        return {};
    return source->getChannelDataFloat(channel, from, end - qint64(from));
}

QMap<double, QString> EDFDataProvider::getMarkers() const
{
    QMap<double, QString> markers;
    if (!reader)
        return markers;
    QList<EdfAnnotation> annotations;
    reader->getAnnotationList(annotations);
    for (const EdfAnnotation& annotation : std::as_const(annotations)) {
        // Onsets count ticks; the division turns them into seconds, in double to keep the
        // fraction.
        markers.insert(double(annotation.onset) / double(EDFH_TICKS_PER_SECOND),
                       annotation.text.trimmed());
    }
    return markers;
}

bool EDFDataProvider::isFiltered() const
{
    // A cutoff of 0 or less switches its filter off, and a gain of exactly 1 leaves the samples as
    // they are.
    return lowPass > 0 || notch > 0 || highPass > 0 || !(gain == 1.0);
}

QMap<QString, float> EDFDataProvider::getPrefilters() const
{
    return reader ? reader->getFilters() : QMap<QString, float>();
}

QString EDFDataProvider::path() const
{
    return filePath;
}

QString EDFDataProvider::backupPath() const
{
    return lastBackup;
}

void EDFDataProvider::dropFilteredCopy()
{
    // Released first, so our reader does not hold the copy open while it is removed. The path
    // comparison below guards the recording itself against removal. temporaryPath keeps its value,
    // which is why saveChanges also asks whether the file exists.
    filteredReader.release();
    if (!temporaryPath.isEmpty() && temporaryPath != filePath && QFile::exists(temporaryPath)
        && !EdfAnnotationFile::Remove(temporaryPath))
        qDebug().noquote() << "EDFDataProvider: cannot remove" << temporaryPath;
}

bool EDFDataProvider::applyFilters(double newHighPass, double newLowPass, double newNotch,
                                   double newGain)
{
    if (!reader)
        return false;
    highPass = newHighPass;
    lowPass = newLowPass;
    notch = newNotch;
    gain = newGain;
    // The former copy goes first, since the next one uses the same path. With all filters off and
    // a gain of 1 that is all there is to do: reads return to the recording.
    dropFilteredCopy();
    if (!isFiltered())
        return true;
    if (!std::isfinite(highPass) || !std::isfinite(lowPass) || !std::isfinite(notch)
        || !std::isfinite(gain)) {
        qDebug().noquote() << "EDFDataProvider: refused filter values" << highPass << lowPass
                           << notch << gain;
        return false;
    }
    if (writeFilteredCopy())
        return true;
    // writeFilteredCopy may leave a partial file behind when it fails; this removes it.
    dropFilteredCopy();
    return false;
}

bool EDFDataProvider::writeFilteredCopy()
{
    // The source is the recording, not an earlier copy, so new settings replace the old ones
    // instead of adding to them.
    EDFReader* source = reader.get();
    QString why;
    if (RecordingPass::blockSize(source, &why) <= 0) {
        qDebug().noquote() << "EDFDataProvider: cannot filter" << filePath << "-" << why;
        return false;
    }
    const float rate = source->samplingRate();
    const int channelCount = source->channelAmount();

    // Each channel keeps its range and unit, so a saved copy reads like the recording.
    QList<ChannelDim> channels = RecordingPass::channels(source);
    for (ChannelDim& channel : channels) {
        if (lowPass > 0)
            channel.prefilter.insert(QStringLiteral("LP2"), float(lowPass));
        if (highPass > 0)
            channel.prefilter.insert(QStringLiteral("HP2"), float(highPass));
        if (notch > 0)
            channel.prefilter.insert(QStringLiteral("BS2"), float(notch));
    }

    // "rec.edf" gives "rec.edf.temp.edf", in the recording's own folder.
    temporaryPath = filePath + QStringLiteral(".temp.") + QFileInfo(filePath).suffix();
    bool written = false;
    {
        // The enclosing block ends the writer's life before the copy is opened for reading.
        EDFWriter writer(temporaryPath, channels, double(rate));
        if (!writer.isFileOpen()) {
            qDebug().noquote() << "EDFDataProvider:" << writer.errorString();
            return false;
        }
        RecordingPass::prepareCopy(source, writer);

        // One chain per channel, kept across blocks: the channel is filtered as one signal.
        std::vector<std::vector<std::unique_ptr<AbstractFilter>>> chains(channelCount);
        // A channel passes the high-pass, then the low-pass, then the notch filter. Gain is not
        // part of the chain; it goes to RecordingPass::run, so with gain alone the chains stay
        // empty.
        for (auto& chain : chains) {
            if (highPass > 0)
                chain.push_back(std::make_unique<ButterworthFilter>(
                    AbstractFilter::HighPass, FilterOrder, rate, float(highPass),
                    float(highPass)));
            if (lowPass > 0)
                chain.push_back(std::make_unique<ButterworthFilter>(
                    AbstractFilter::LowPass, FilterOrder, rate, float(lowPass), float(lowPass)));
            if (notch > 0)
                chain.push_back(std::make_unique<NotchFilter>(rate, float(notch), NotchWidth));
        }
        const bool passed =
            RecordingPass::run(source, gain, [&](QList<QList<float>>& block) {
                // Filters work in place, so writeData below receives the filtered samples.
                for (int c = 0; c < channelCount; ++c) {
                    QList<float>& samples = block[c];
                    for (const auto& filter : chains[c])
                        filter->Process(samples.data(), int(samples.size()));
                }
                writer.writeData(block);
                return true;
            });

        const bool annotated = RecordingPass::copyAnnotations(source, writer);
        // close stands first in the condition so that it runs even when the pass or the
        // annotations failed.
        written = writer.close(true) && passed && annotated;
    }
    if (!written) {
        qDebug().noquote() << "EDFDataProvider: the filtered copy" << temporaryPath
                           << "could not be written";
        return false;
    }
    filteredReader = HeldReader(temporaryPath, CacheKey);
    // The copy holds the recording rounded up to whole seconds; less means lost samples.
    if (!filteredReader || filteredReader->channelAmount() != channelCount
        || filteredReader->lengthSamples() < source->lengthSamples()) {
        qDebug().noquote() << "EDFDataProvider: the filtered copy" << temporaryPath
                           << "does not read back whole";
        return false;
    }
    return true;
}

bool EDFDataProvider::saveChanges(QString target)
{
    if (!reader || temporaryPath.isEmpty() || !QFile::exists(temporaryPath) || !filteredReader)
        return false;
    if (target.isEmpty())
        target = filePath;
    // Files are moved only while nothing of ours holds them open.
    filteredReader.release();
    reader.release();
    // Reopens both files after a failed move, so the provider can go on with its filters still
    // set, and returns false for the caller to pass on.
    auto restore = [this] {
        reader = HeldReader(filePath, CacheKey);
        filteredReader = HeldReader(temporaryPath, CacheKey);
        valid = bool(reader);
        return false;
    };

    QString backup;
    // An existing target is moved aside, not overwritten. With an empty target argument that is
    // the recording itself.
    if (QFileInfo::exists(target)) {
        backup = backupName(target);
        if (!EdfAnnotationFile::Rename(target, backup)) {
            qDebug().noquote() << "EDFDataProvider: cannot move" << target << "aside to"
                               << backup;
            return restore();
        }
    }
    if (!EdfAnnotationFile::Rename(temporaryPath, target)) {
        qDebug().noquote() << "EDFDataProvider: cannot move" << temporaryPath << "to" << target;
        // Puts the former file back under its name before restore() reopens the readers, which
        // matters when target is the recording.
        if (!backup.isEmpty() && !EdfAnnotationFile::Rename(backup, target))
            qDebug().noquote() << "EDFDataProvider: the former" << target << "stays at"
                               << backup;
        return restore();
    }
    // Empty when nothing stood at target, so backupPath() tells about the latest successful save
    // only.
    lastBackup = backup;
    // The copy has become the target file, so there is nothing left to remove or save until
    // applyFilters makes another.
    temporaryPath.clear();
    filePath = target;
    // The filters are now part of the samples in the file; with the settings reset, isFiltered()
    // is false and reads use the reader opened below.
    highPass = 0;
    lowPass = 0;
    notch = 0;
    gain = 1;
    reader = HeldReader(filePath, CacheKey);
    valid = bool(reader);
    if (!valid)
        qDebug().noquote() << "INVALID FILE" << filePath;
    return true;
}
