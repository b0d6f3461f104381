/*
 * Sets up the data folders, makes one new folder per recording, and mirrors the grid-studio
 * settings into ProcessingDefaults and BeltDefaults, which the whole process shares.
 * connectSettings() ties the change signals to three apply methods and then runs each once, so the
 * defaults are right before the first change. Each apply method fetches the settings again and
 * copies its whole group, whichever value changed. Filter changes are copied inside the setter's
 * call and announced by a signal, while belt changes arrive later through the event loop.
 */
#include "frame/gridstudio/AbstractGridStudioModel.h"

#include "core/files/FileUtilities.h"
#include "core/text/TextHelper.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "devices/belt/BeltDefaults.h"
#include "devices/processing/ProcessingDefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Both paths are built from dataPath() and kept with a trailing slash, because newRecordFolder()
// appends the record's name directly to the records path.
AbstractGridStudioModel::AbstractGridStudioModel(QObject* parent)
    : AbstractStudioModel(parent),
      recordsFolderPath(FileUtilities::FolderSlash(dataPath() + QStringLiteral("Records"))),
      devicesFolderPath(FileUtilities::FolderSlash(dataPath() + QStringLiteral("Devices")))
{
    // A folder that cannot be made shows up when a recording or a device
    // writes there, where the failure is reported.
    FileUtilities::createIfNotExists(recordsFolderPath);
    FileUtilities::createIfNotExists(devicesFolderPath);
}

AbstractGridStudioModel* AbstractGridStudioModel::instance()
{
    return qobject_cast<AbstractGridStudioModel*>(AbstractStudioModel::instance());
}

// Claims a folder by creating it: the first name that mkdir accepts belongs to the caller. On
// success an earlier text in the error argument is cleared; on failure the text names the last
// path tried.
QString AbstractGridStudioModel::newRecordFolder(QString* error, const QDateTime& start)
{
    const QString name = TextHelper::DateTimeFileString(
        start.isValid() ? start : QDateTime::currentDateTime(), true);
    // Set before the loop so that the error text has a path to name even when the records folder
    // itself cannot be made.
    QString path = FileUtilities::FolderSlash(recordsFolderPath + name);
    // A folder of that name is an earlier record's (two starts in one millisecond, a clock
    // set back, an hour that repeats): the new record gets "-2", "-3"... and never writes
    // over its files.
    constexpr int NamesTried = 100;
    // Checked again for each recording, since mkdir below creates only the last level of a path
    // and the records folder may have been removed since the constructor ran.
    if (FileUtilities::createIfNotExists(recordsFolderPath)) {
        for (int n = 1; n <= NamesTried; ++n) {
            // The first round uses the bare name, the second appends "-2", and the last one tried
            // ends in "-100".
            path = FileUtilities::FolderSlash(recordsFolderPath + name
                                              + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()));
            // mkdir fails when the folder already exists, so the test and the creation are one
            // step. Checking for existence first would let two callers settle on the same folder.
            if (QDir().mkdir(path)) {
                if (error)
                    error->clear();
                return path;
            }
            // Only an existing folder is a reason to try the next number. Any other failure, such
            // as a missing write permission, ends the search and is reported.
            if (!QFileInfo(path).isDir())
                break;
        }
    }
    // A recording must not start writing into a folder that is not there.
    if (error)
        *error = tr("Cannot create the record folder %1").arg(QDir::toNativeSeparators(path));
    return QString();
}

void AbstractGridStudioModel::connectSettings()
{
    AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance();
    if (!settings)
        return;
    // Cleared before the first new connection is added, so that the helper holds only the set made
    // by this run.
    settingsConnections.clear();
    using S = AbstractGridStudioSettings;

    // The flag is static, so the slot below needs no captured object; the connection still ends
    // with this model, its context object.
    VirtualDevicesEnabled = settings->getEnableVirtualDevices();
    settingsConnections << connect(settings, &S::changedEnableVirtualDevices, this,
                                   [](bool value) { VirtualDevicesEnabled = value; },
                                   Qt::DirectConnection);

    auto filters = [this] { applyFilterDefaults(); };
    // The list needs one common type, so it holds only signals with the same parameter type. The
    // notch sequence switch and the ECG template have other types and are connected separately
    // below. The slot takes no argument because it reads all values again.
    for (auto signal : {&S::changedECG_HPF, &S::changedECG_LPF, &S::changedECG_BSF,
                        &S::changedPPG_HPF, &S::changedPPG_LPF, &S::changedPPG_BSF,
                        &S::changedGSR_HPF, &S::changedGSR_LPF, &S::changedGSR_BSF,
                        &S::changedResp_HPF, &S::changedResp_LPF, &S::changedResp_BSF})
        settingsConnections << connect(settings, signal, this, filters, Qt::DirectConnection);
    settingsConnections << connect(settings, &S::changedECG_BSF_Sequence, this, filters,
                                   Qt::DirectConnection);
    settingsConnections << connect(settings, &S::changedECGTemplate, this, filters,
                                   Qt::DirectConnection);
    // This first run also emits globalDeviceSettingsChanged(), so receivers connected earlier are
    // told of the initial values as well.
    applyFilterDefaults();

    // The belt values follow through the event loop, after the setter returned.
    auto frequencies = [this] { applyBeltFrequencies(); };
    settingsConnections << connect(settings, &S::changedOV2_Frequency, this, frequencies,
                                   Qt::QueuedConnection);
    settingsConnections << connect(settings, &S::changedEmgTrov_Frequency, this, frequencies,
                                   Qt::QueuedConnection);
    settingsConnections << connect(settings, &S::changedEcgTrov_Frequency, this, frequencies,
                                   Qt::QueuedConnection);
    // Called directly, so the belt defaults are set when this method returns and do not wait for
    // the event loop.
    applyBeltFrequencies();

    auto sensors = [this] { applyBeltSensors(); };
    settingsConnections << connect(settings, &S::changedEmsTrov_eEMG_AveragingWindow, this,
                                   sensors, Qt::QueuedConnection);
    settingsConnections << connect(settings, &S::changedEmgTrov_AccelerometerRange, this,
                                   sensors, Qt::QueuedConnection);
    settingsConnections << connect(settings, &S::changedEcgTrov_AccelerometerRange, this,
                                   sensors, Qt::QueuedConnection);
    settingsConnections << connect(settings, &S::changedEmgTrov_GyroRange, this, sensors,
                                   Qt::QueuedConnection);
    applyBeltSensors();
}

// Copies every filter value before it emits, so that a receiver never sees a mixture of old and
// new cutoffs.
void AbstractGridStudioModel::applyFilterDefaults()
{
    AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance();
    if (!settings)
        return;
    // Converts the settings' doubles to the floats of the defaults. The order is high-pass,
    // low-pass, notch, and a swapped argument would still compile.
    auto cutoffs = [](double highPass, double lowPass, double notch) {
        return ProcessingDefaults::Cutoffs{float(highPass), float(lowPass), float(notch)};
    };
    // It must stay a reference: assignments to a copy would not reach the shared defaults.
    ProcessingDefaults& defaults = ProcessingDefaults::Current();
    defaults.ecg = cutoffs(settings->getECG_HPF(), settings->getECG_LPF(), settings->getECG_BSF());
    defaults.ecgNotchHarmonics = settings->getECG_BSF_Sequence();
    defaults.ppg = cutoffs(settings->getPPG_HPF(), settings->getPPG_LPF(), settings->getPPG_BSF());
    defaults.gsr = cutoffs(settings->getGSR_HPF(), settings->getGSR_LPF(), settings->getGSR_BSF());
    defaults.resp =
        cutoffs(settings->getResp_HPF(), settings->getResp_LPF(), settings->getResp_BSF());
    // Rodent gives 4, any other template 1.
    defaults.ecgTimeDivisor = settings->getECGTemplate() == HrvOptions::Rodent ? 4.0f : 1.0f;
    // Emitted last, because a directly connected receiver runs before emit returns and may read
    // the defaults at once.
    emit globalDeviceSettingsChanged();
}

// When several changes are queued, each call copies the values current at that time, so the last
// call leaves the latest ones.
void AbstractGridStudioModel::applyBeltFrequencies()
{
    AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance();
    if (!settings)
        return;
    BeltDefaults::DefaultOV2Frequency = settings->getOV2_Frequency();
    BeltDefaults::DefaultEmgTrovFrequency = settings->getEmgTrov_Frequency();
    BeltDefaults::DefaultEcgTrovFrequency = settings->getEcgTrov_Frequency();
}

void AbstractGridStudioModel::applyBeltSensors()
{
    AbstractGridStudioSettings* settings = AbstractGridStudioSettings::instance();
    if (!settings)
        return;
    BeltDefaults::EmgTrov_GyroRange = settings->getEmgTrov_GyroRange();
    BeltDefaults::EmgTrov_AccelerometerRange = settings->getEmgTrov_AccelerometerRange();
    BeltDefaults::EcgTrov_AccelerometerRange = settings->getEcgTrov_AccelerometerRange();
    // The mask keeps the low eight bits, which leaves the setting's declared range of 10 to 100
    // unchanged. The cast gives the value the type of the belt limits, since std::min and std::max
    // need both arguments to have one type.
    const auto window = static_cast<unsigned char>(settings->getEmsTrov_eEMG_AveragingWindow()
                                                   & 0xFF);
    // The result is held to the belt's own limits, whatever range the setting declares: the upper
    // limit is applied first, then the lower.
    BeltDefaults::EmgTrov_AveragingWindowEMG =
        std::max(std::min(window, BeltDefaults::EmgTrov_AveragingWindowEMG_max),
                 BeltDefaults::EmgTrov_AveragingWindowEMG_min);
}
