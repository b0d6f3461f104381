/*
 * Holds the frequency band limits of the human and rodent templates and converts beat intervals
 * between milliseconds and beats per minute. One shared object owns both tables.
 * followBandSettings() copies the limits from the settings into it, first at once and then after a
 * change, and setBandRange() announces each accepted write through templateChanged(). Readers get
 * a copy of a table from bandTable(), so they must fetch it again after that signal.
 */
#include "hrv/SorvikaCommon.h"

#include "core/connections/ConnectionHelper.h"
#include "core/files/FileUtilities.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QStandardPaths>

// A name's position here is also its row in both tables. Reordering the names without the tables
// would make setBandRange() write to the wrong band.
const QStringList SorvikaCommon::BandNames = {
    QStringLiteral("VLF"), QStringLiteral("LF"), QStringLiteral("HF"), QStringLiteral("UHF"),
    QStringLiteral("TP")};

SorvikaCommon::SorvikaCommon()
{
    // The module's enums travel in settings values and queued signals.
    qRegisterMetaType<ECGProcessingTemplate>();
    qRegisterMetaType<DimensionRR>();
    qRegisterMetaType<ExportListNameFormat>();
    // Each point holds a band's lower limit in x and its upper limit in y. TP runs from the start
    // of VLF to the end of HF, 0.003 to 0.4 here, and leaves UHF out.
    human = {{BandNames[0], QPointF(0.003, 0.04)}, {BandNames[1], QPointF(0.04, 0.15)},
             {BandNames[2], QPointF(0.15, 0.4)},   {BandNames[3], QPointF(0.4, 10)},
             {BandNames[4], QPointF(0.003, 0.4)}};
    rodent = {{BandNames[0], QPointF(0.15, 0.32)}, {BandNames[1], QPointF(0.32, 0.9)},
              {BandNames[2], QPointF(0.9, 3.5)},   {BandNames[3], QPointF(3.5, 10)},
              {BandNames[4], QPointF(0.15, 3.5)}};
}

QString SorvikaCommon::RecordsFolder()
{
    return FileUtilities::FolderSlash(
               QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
           + QStringLiteral("Kolventa/Sorvika/Records/");
}

SorvikaCommon* SorvikaCommon::Instance()
{
    // Created on first use and never deleted, so it stays valid during program exit.
    static SorvikaCommon* instance = new SorvikaCommon();
    return instance;
}

// An unknown band name changes nothing and emits nothing. A known one emits the signal even if the
// range is the same as before.
bool SorvikaCommon::setBandRange(ECGProcessingTemplate templ, QString band, QPointF range)
{
    const qsizetype index = BandNames.indexOf(band);
    if (index < 0)
        return false;
    HrvBandTable& table = templ == Rodent ? rodent : human;
    table[index].second = range;
    emit templateChanged();
    return true;
}

HrvBandTable SorvikaCommon::bandTable(ECGProcessingTemplate templ) const
{
    // A template other than Rodent gets the human table, the same rule setBandRange() follows.
    return templ == Rodent ? rodent : human;
}

float SorvikaCommon::convertDimension(float value, DimensionRR from, DimensionRR to)
{
    if (from == to)
        return value;
    if (from == MS && to == BPM)
        return msToDimension(value, BPM);
    if (from == BPM && to == MS) {
        // 75 beats per minute are 1.25 per second, which gives 800 ms. Zero gives zero instead of
        // a division by zero.
        const float beatsPerSecond = float(double(value) / 60.0);
        return beatsPerSecond == 0.0f ? 0.0f : 1000.0f / beatsPerSecond;
    }
    return value;
}

float SorvikaCommon::msToDimension(float ms, DimensionRR to)
{
    if (to != BPM)
        return ms;
    // The reverse way: 800 ms gives 1.25 beats per second, times 60 is 75. Zero again stays zero.
    return ms == 0.0f ? 0.0f : (1000.0f / ms) * 60.0f;
}

QString SorvikaCommon::dimensionKey(DimensionRR dimension)
{
    return QString::fromLatin1(QMetaEnum::fromType<DimensionRR>().valueToKey(dimension));
}

QString SorvikaCommon::dimensionText(DimensionRR dimension)
{
    // The enumerator's name is the source text, so renaming one loses its translation.
    return QCoreApplication::translate(
        "DimensionRR", QMetaEnum::fromType<DimensionRR>().valueToKey(dimension));
}

void SorvikaCommon::followBandSettings(AbstractGridStudioSettings* settings,
                                       ConnectionHelper& connections)
{
    if (!settings)
        return;
    using S = AbstractGridStudioSettings;
    // The settings send total power first, then HF, LF, UHF and VLF.
    auto send = [settings](ECGProcessingTemplate templ) {
        const bool r = templ == Rodent;
        const std::pair<const char*, QPointF> bands[] = {
            {"TP", r ? settings->getRodentTP() : settings->getHumanTP()},
            {"HF", r ? settings->getRodentHF() : settings->getHumanHF()},
            {"LF", r ? settings->getRodentLF() : settings->getHumanLF()},
            {"UHF", r ? settings->getRodentUHF() : settings->getHumanUHF()},
            {"VLF", r ? settings->getRodentVLF() : settings->getHumanVLF()}};
        // The names must match BandNames exactly, since the result of setBandRange() is not
        // checked here.
        for (const auto& [name, range] : bands)
            Instance()->setBandRange(templ, QString::fromLatin1(name), range);
    };
    auto sendHuman = [send] { send(Human); };
    auto sendRodent = [send] { send(Rodent); };
    sendHuman();
    sendRodent();
    // A change to one human limit sends the whole human set again, so listeners get five signals
    // for it. With the settings as context object, the connections end when the settings are
    // destroyed.
    for (auto signal : {&S::changedHumanTP, &S::changedHumanHF, &S::changedHumanLF,
                        &S::changedHumanUHF, &S::changedHumanVLF})
        connections << QObject::connect(settings, signal, settings, sendHuman,
                                        Qt::DirectConnection);
    for (auto signal : {&S::changedRodentTP, &S::changedRodentHF, &S::changedRodentLF,
                        &S::changedRodentUHF, &S::changedRodentVLF})
        connections << QObject::connect(settings, signal, settings, sendRodent,
                                        Qt::DirectConnection);
}
