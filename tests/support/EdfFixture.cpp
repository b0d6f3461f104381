/*
 * Lays out a whole file in memory: the general header, the signal headers, then data records in
 * which the samples of each channel are followed by the annotation bytes. build does this from a
 * spec, and write stores its result. signalField computes positions from the same width table that
 * build pads with, so setField can change a header field in the finished bytes without moving
 * anything else.
 */
#include "support/EdfFixture.h"

#include <QFile>

#include <cmath>

namespace {

// In header order, the same order as the fields lists in build. The widths add up to 256, the
// header bytes each signal takes.
const int FieldWidths[10] = {16, 80, 8, 8, 8, 8, 8, 80, 8, 32};

QByteArray padded(const QByteArray& text, int width)
{
    // Longer text is cut, so the fields behind it keep their offsets.
    QByteArray field = text.left(width);
    field.append(QByteArray(width - field.size(), ' '));
    return field;
}

QByteArray number(double value)
{
    // Seven significant digits can still take nine characters with sign and point; the text is
    // then cut, not rounded: -1234.567 gives -1234.56.
    return QByteArray::number(value, 'g', 7).left(8);
}

QByteArray secondsText(double seconds)
{
    QByteArray text = QByteArray::number(seconds, 'f', 6);
    // Stops once the point is gone, so 1.250000 becomes 1.25 and 10.000000 becomes 10, not 1.
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text;
}

QByteArray tal(const EdfFixtureAnnotation& a)
{
    // An onset before the file's start is written with its own sign.
    QByteArray bytes = (a.onset < 0 ? "" : "+") + secondsText(a.onset);
    // Zero is a duration and is written; only a negative one leaves the field out. An onset of
    // 1.25 with duration 0.5 starts as +1.25, byte 0x15, 0.5.
    if (a.duration >= 0)
        bytes += '\x15' + secondsText(a.duration);
    bytes += '\x14' + a.text + '\x14';
    bytes += '\0';
    return bytes;
}

} // namespace

EdfFixtureSpec EdfFixture::standard(bool bdf)
{
    EdfFixtureSpec spec;
    spec.bdf = bdf;
    const int digMax = bdf ? 8388607 : 32767;
    const int digMin = bdf ? -8388608 : -32768;
    const int rates[3] = {64, 32, 8};
    const char* labels[3] = {"Fp1", "ECG", "Temp"};
    for (int c = 0; c < 3; ++c) {
        EdfFixtureSignal s;
        s.label = labels[c];
        s.samplesPerRecord = rates[c];
        s.digMin = digMin;
        s.digMax = digMax;
        s.physMin = c == 2 ? 20 : -2000;
        s.physMax = c == 2 ? 45 : 2000;
        s.unit = c == 2 ? "degC" : "uV";
        s.prefilter = c == 0 ? "HP:0.5Hz LP:40.0Hz" : "";
        for (int i = 0; i < spec.records * rates[c]; ++i) {
            double shape = 0;
            if (c == 0)
                shape = std::sin(2 * M_PI * 5 * i / rates[c]);
            else if (c == 1)
                shape = double(i % rates[c]) / rates[c] * 2 - 1;
            else
                shape = (i % 2) ? 1.0 : -1.0;
            // Peaks at 90 % of the digital maximum, 29490 in EDF, so no sample touches the limits.
            s.digital.append(int(std::lround(shape * digMax * 0.9)));
        }
        spec.channels.append(s);
    }
    // The literal in the third text is split because the c after \xbc is a hex digit and would be
    // read as part of the escape.
    spec.annotations = {{0.5, -1, "Start"},
                        {1.25, 0.5, "Stimulus A"},
                        {2, 0, QByteArray("R\xc3\xbc" "ckmeldung \xe2\x9c\x93")}};
    return spec;
}

int EdfFixture::signalField(int ns, int field, int signal)
{
    // The header holds one field for all signals before the next field begins. With 4 signals,
    // field 3 of signal 1 lies at 256 + (16 + 80 + 8) * 4 + 8 = 680.
    int offset = 256;
    for (int k = 0; k < field; ++k)
        offset += FieldWidths[k] * ns;
    return offset + signal * FieldWidths[field];
}

int EdfFixture::signalFieldWidth(int field)
{
    return FieldWidths[field];
}

void EdfFixture::setField(QByteArray& file, int offset, int width, const QByteArray& text)
{
    file.replace(offset, width, padded(text, width));
}

double EdfFixture::physical(const EdfFixtureSignal& s, int digital)
{
    digital = qBound(s.digMin, digital, s.digMax);
    const double bitValue = (s.physMax - s.physMin) / (s.digMax - s.digMin);
    // The offset is in digital steps. For -2000 to 2000 over -32768 to 32767 it is 0.5, so a
    // stored 0 reads as about 0.03. Neither range may be empty, since both widths end up as
    // divisors.
    const double offset = s.physMax / bitValue - s.digMax;
    return (digital + offset) * bitValue;
}

QByteArray EdfFixture::build(const EdfFixtureSpec& spec)
{
    const int bytesPerSample = spec.bdf ? 3 : 2;
    // A plain file gets no annotation signals, and therefore no slots: its annotations are not
    // written.
    const int na = spec.plus ? spec.annotationSignals : 0;
    const int ns = int(spec.channels.size()) + na;

    QByteArray header;
    if (spec.bdf)
        header += "\xff" "BIOSEMI";
    else
        header += padded("0", 8);
    header += padded(spec.patient, 80);
    header += padded(spec.recording, 80);
    header += padded(spec.startDate, 8);
    header += padded(spec.startTime, 8);
    // Header size in bytes: three channels and one annotation signal give 5 * 256 = 1280.
    header += padded(QByteArray::number((ns + 1) * 256), 8);
    header += padded(spec.plus ? (spec.bdf ? "BDF+C" : "EDF+C") : "", 44);
    header += padded(QByteArray::number(spec.records), 8);
    header += padded(spec.recordDuration, 8);
    header += padded(QByteArray::number(ns), 4);

    QList<QByteArray> fields[10];
    for (const EdfFixtureSignal& s : spec.channels) {
        fields[0] << s.label;
        fields[1] << "";
        fields[2] << s.unit;
        fields[3] << number(s.physMin);
        fields[4] << number(s.physMax);
        fields[5] << QByteArray::number(s.digMin);
        fields[6] << QByteArray::number(s.digMax);
        fields[7] << s.prefilter;
        fields[8] << QByteArray::number(s.samplesPerRecord);
        fields[9] << "";
    }
    // Annotation space is counted in samples: 120 bytes are 60 samples in EDF and 40 in BDF. A
    // remainder too small for a sample is dropped.
    const int annotationSamples = spec.annotationBytes / bytesPerSample;
    for (int k = 0; k < na; ++k) {
        fields[0] << (spec.bdf ? "BDF Annotations" : "EDF Annotations");
        fields[1] << "";
        fields[2] << "";
        fields[3] << "-1";
        fields[4] << "1";
        fields[5] << (spec.bdf ? "-8388608" : "-32768");
        fields[6] << (spec.bdf ? "8388607" : "32767");
        fields[7] << "";
        fields[8] << QByteArray::number(annotationSamples);
        fields[9] << "";
    }
    for (int f = 0; f < 10; ++f) {
        for (const QByteArray& text : fields[f])
            header += padded(text, FieldWidths[f]);
    }

    // Annotation bytes of every record and signal, filled in order.
    const int slotBytes = annotationSamples * bytesPerSample;
    QList<QByteArray> annotationSlots;
    const double recordSeconds = spec.recordDuration.toDouble();
    for (int r = 0; r < spec.records; ++r) {
        // Only the first annotation signal of a record opens with the record's start time; the
        // others start empty.
        for (int k = 0; k < na; ++k)
            annotationSlots << (k == 0 ? QByteArray("+" + secondsText(r * recordSeconds)
                                                    + "\x14\x14" + '\0')
                             : QByteArray());
    }
    int slot = 0;
    for (const EdfFixtureAnnotation& a : spec.annotations) {
        const QByteArray bytes = tal(a);
        // Keeps at least one zero byte at the end of a slot. The search never goes back to an
        // earlier slot, so annotations stay in the given order.
        while (slot < annotationSlots.size() && annotationSlots[slot].size() + bytes.size() > slotBytes - 1)
            ++slot;
        // Every slot has been passed: this annotation and those after it are left out.
        if (slot == annotationSlots.size())
            break;
        annotationSlots[slot] += bytes;
    }

    QByteArray data;
    for (int r = 0; r < spec.records; ++r) {
        for (const EdfFixtureSignal& s : spec.channels) {
            for (int i = 0; i < s.samplesPerRecord; ++i) {
                const int index = r * s.samplesPerRecord + i;
                const int value = index < s.digital.size() ? s.digital[index] : 0;
                // Low byte first, in two's complement: -2 becomes FE FF, with one more FF in BDF.
                for (int b = 0; b < bytesPerSample; ++b)
                    data += char((value >> (8 * b)) & 0xFF);
            }
        }
        for (int k = 0; k < na; ++k) {
            const QByteArray& bytes = annotationSlots[r * na + k];
            data += bytes;
            // Zeros fill the slot, so each record has the same length.
            data += QByteArray(slotBytes - bytes.size(), '\0');
        }
    }
    return header + data;
}

bool EdfFixture::writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool EdfFixture::write(const QString& path, const EdfFixtureSpec& spec)
{
    return writeBytes(path, build(spec));
}
