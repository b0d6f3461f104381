/*
 * Carries a plan out as a sequence of edfh calls: open, describe signals and recording, write the
 * records, add the annotations, close. channel and fillSines help to build the plan. Set channels
 * and records before calling fillSines, because it takes the number of samples from them. The plan
 * itself is only read while writing.
 */
#pragma once

#include <QFile>
#include <QList>
#include <QString>

#include <cmath>

#include "files/edf/EdfHandleLayer.h"
#include "support/EdfFixture.h"

// Writes a file through the program's EDF handle layer from the same description
// the independent fixture uses. Header-only, so only tests that link the files
// library pull in the layer.
struct EdfLayerPlan
{
    // Chooses the file type only; the channels carry their own digital ranges, so give channel()
    // the same flag.
    bool bdf = false;
    int records = 4;
    int annotationSignals = 1;
    // Ranges, labels, units, prefilters and rates; the samples come from physical.
    QList<EdfFixtureSignal> channels;
    // Missing channels or samples are written as 0.0.
    QList<QList<double>> physical;      // per channel, records x samplesPerRecord values
    QList<EdfFixtureAnnotation> annotations;
    // Text fields left empty are not passed to the layer at all.
    QByteArray patientName;
    QByteArray patientCode;
    // Negative: not passed on.
    int sex = -1;
    // A birthYear of 0 means no birth date, whatever month and day hold.
    int birthYear = 0, birthMonth = 0, birthDay = 0;
    QByteArray patientAdditional;
    QByteArray adminCode;
    QByteArray equipment;
    QByteArray recordingAdditional;
    int startYear = 2021, startMonth = 6, startDay = 7;
    int startHour = 8, startMinute = 9, startSecond = 10;
};

namespace EdfLayerWriter {

// A sine on every channel, scaled to 80 % of its physical range.
inline QList<double> sine(const EdfFixtureSignal& s, int records, double hz)
{
    QList<double> values;
    const double middle = (s.physMax + s.physMin) / 2;
    // 40 % of the range to either side of the middle: a range of 20 to 45 gives values from 22.5
    // to 42.5.
    const double amplitude = (s.physMax - s.physMin) * 0.4;
    // The phase advances by hz cycles per data record, so hz is a true frequency only with records
    // of one second.
    for (int i = 0; i < records * s.samplesPerRecord; ++i)
        values << middle + amplitude * std::sin(2 * M_PI * hz * i / s.samplesPerRecord);
    return values;
}

// Fills the plan's samples with a sine per channel.
inline void fillSines(EdfLayerPlan& plan, double hz)
{
    // Lets a second call replace the samples instead of adding channels behind them.
    plan.physical.clear();
    for (const EdfFixtureSignal& s : plan.channels)
        plan.physical << sine(s, plan.records, hz);
}

// A channel with the full digital range of the format: 24 bits for BDF, 16 for EDF. Unit and
// prefilter keep the fixture's defaults.
inline EdfFixtureSignal channel(const QByteArray& label, int rate, bool bdf,
                                double physMin = -2000, double physMax = 2000)
{
    EdfFixtureSignal s;
    s.label = label;
    s.samplesPerRecord = rate;
    s.physMin = physMin;
    s.physMax = physMax;
    s.digMin = bdf ? -8388608 : -32768;
    s.digMax = bdf ? 8388607 : 32767;
    return s;
}

// Returns 0 or the first failing result code.
inline int write(const QString& path, const EdfLayerPlan& plan)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int n = int(plan.channels.size());
    const int handle = edfh_open_write(encoded.constData(),
                                       plan.bdf ? EDFH_FILETYPE_BDFPLUS : EDFH_FILETYPE_EDFPLUS, n);
    // A negative handle is itself the error code, and there is nothing to close.
    if (handle < 0)
        return handle;
    int result = 0;
    // Keeps the first failure only. Its argument has already run by then, so the remaining
    // settings are still tried after an error.
    auto check = [&result](int code) {
        if (result == 0 && code != 0)
            result = code;
    };
    for (int c = 0; c < n; ++c) {
        const EdfFixtureSignal& s = plan.channels[c];
        check(edfh_set_samples_per_record(handle, c, s.samplesPerRecord));
        check(edfh_set_physical_min(handle, c, s.physMin));
        check(edfh_set_physical_max(handle, c, s.physMax));
        check(edfh_set_digital_min(handle, c, s.digMin));
        check(edfh_set_digital_max(handle, c, s.digMax));
        check(edfh_set_label(handle, c, s.label.constData()));
        check(edfh_set_unit(handle, c, s.unit.constData()));
        check(edfh_set_prefilter(handle, c, s.prefilter.constData()));
    }
    check(edfh_set_annotation_signals(handle, plan.annotationSignals));
    check(edfh_set_start_datetime(handle, plan.startYear, plan.startMonth, plan.startDay,
                                  plan.startHour, plan.startMinute, plan.startSecond));
    if (!plan.patientName.isEmpty())
        check(edfh_set_patient_name(handle, plan.patientName.constData()));
    if (!plan.patientCode.isEmpty())
        check(edfh_set_patient_code(handle, plan.patientCode.constData()));
    if (plan.sex >= 0)
        check(edfh_set_sex(handle, plan.sex));
    if (plan.birthYear)
        check(edfh_set_birthdate(handle, plan.birthYear, plan.birthMonth, plan.birthDay));
    if (!plan.patientAdditional.isEmpty())
        check(edfh_set_patient_additional(handle, plan.patientAdditional.constData()));
    if (!plan.adminCode.isEmpty())
        check(edfh_set_admincode(handle, plan.adminCode.constData()));
    if (!plan.equipment.isEmpty())
        check(edfh_set_equipment(handle, plan.equipment.constData()));
    if (!plan.recordingAdditional.isEmpty())
        check(edfh_set_recording_additional(handle, plan.recordingAdditional.constData()));

    // A failure ends the loop only between records; the other channels of the current record are
    // still written.
    for (int r = 0; r < plan.records && result == 0; ++r) {
        for (int c = 0; c < n; ++c) {
            const int spr = plan.channels[c].samplesPerRecord;
            // One call hands over one channel's samples for one record, so the channels take turns
            // within each record. The buffer starts at zero for samples the plan does not have.
            QList<double> record(spr, 0.0);
            for (int i = 0; i < spr; ++i) {
                const qsizetype index = qsizetype(r) * spr + i;
                if (c < plan.physical.size() && index < plan.physical[c].size())
                    record[i] = plan.physical[c][index];
            }
            check(edfh_write_physical(handle, record.constData()));
        }
    }
    for (const EdfFixtureAnnotation& a : plan.annotations) {
        // Seconds become steps of 100 microseconds: 1.25 s is 12500.
        const auto onset = qint64(std::llround(a.onset * 10000));
        // Any negative duration becomes -1, while 0 stays a duration of zero.
        const auto duration = a.duration < 0 ? qint64(-1) : qint64(std::llround(a.duration * 10000));
        check(edfh_write_annotation(handle, onset, duration, a.text.constData()));
    }
    // Reached after earlier errors too, so an opened handle is closed on every path. Its own code
    // is returned only if nothing failed before.
    check(edfh_close(handle));
    return result;
}

} // namespace EdfLayerWriter
