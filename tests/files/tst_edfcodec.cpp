/*
 * Checks the EDF and BDF sample conversions, and the reading and writing built on them, against
 * plain reference formulas. The helper functions convert one sample at a time and are the
 * yardstick for two tests: one compares the output of EdfSampleCodec with them, the other decodes
 * the raw bytes of a written file with them and compares that with what the edfh_ read calls
 * return. A third test watches the file grow while records are written. The tests share just the
 * temporary directory and use different file names in it, so their order does not matter.
 */
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "files/edf/EdfHandleLayer.h"
#include "files/edf/EdfSampleCodec.h"
#include "support/SimdTargets.h"
#include "support/TestMain.h"

namespace {

using Scale = EdfSampleCodec::Scale;

// The conversions sample by sample, as the file format defines them.
int digitalOf(double value, double factor, const Scale& s)
{
    // The factor is applied before scaling, so -1 stores the signal inverted. With -2000 to 2000
    // over -32768 to 32767, bitValue is 4000 / 65535 and offset is 0.5, so 1000 gives 16383.75 -
    // 0.5 = 16383.25 and is stored as 16383.
    const double digital = value * factor / s.bitValue - s.offset;
    // NaN needs its own test: both range comparisons are false for it, and converting it to int
    // would be undefined. It is stored as the digital minimum.
    if (std::isnan(digital) || digital <= s.digitalMinimum)
        return s.digitalMinimum;
    if (digital >= s.digitalMaximum)
        return s.digitalMaximum;
    // By default nearbyint rounds to the nearest integer and ties go to the even one: 2.5 becomes
    // 2, 3.5 becomes 4.
    return int(std::nearbyint(digital));
}

int stored(const unsigned char* p, int bytes)
{
    if (bytes == 2)
        return std::int16_t(p[0] | (p[1] << 8));
    // No integer type has three bytes, so a cast cannot extend the sign as it does for two. Bit 23
    // is tested instead: FF FF FF reads as 16777215, and subtracting 16777216 gives -1.
    const int value = p[0] | (p[1] << 8) | (p[2] << 16);
    return value & 0x800000 ? value - 0x1000000 : value;
}

double physicalOf(int digital, const Scale& s)
{
    digital = std::clamp(digital, s.digitalMinimum, s.digitalMaximum);
    return (digital + s.offset) * s.bitValue;
}

Scale scaleFor(bool bdf, double physMin, double physMax, int digMin, int digMax)
{
    Scale s;
    s.bitValue = (physMax - physMin) / (digMax - digMin);
    // Chosen so that digMax maps exactly onto physMax; digMin then lands on physMin up to
    // rounding. For -100 to 3000 over the 16-bit range the offset is about 30654.
    s.offset = physMax / s.bitValue - digMax;
    s.digitalMinimum = digMin;
    s.digitalMaximum = digMax;
    s.bytesPerSample = bdf ? 3 : 2;
    return s;
}

// Values that hit every branch: limits, NaN, infinities, exact steps and noise.
std::vector<double> trickyValues(const Scale& s)
{
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, std::nan(""), inf, -inf, 1e300, -1e300};
    for (int d : {s.digitalMinimum, s.digitalMinimum + 1, -1, 0, 1, s.digitalMaximum - 1,
                  s.digitalMaximum})
        v.push_back(physicalOf(d, s));
    std::mt19937 random(11);
    // (digitalMaximum + offset) * bitValue is the physical maximum, so the draws reach 1.2 times
    // that on both sides of zero. For the range -100 to 3000 they span -3600 to 3600, and nearly
    // half of them fall below the minimum and have to be clamped.
    std::uniform_real_distribution<double> wide(-1.2 * (s.digitalMaximum + s.offset) * s.bitValue,
                                                1.2 * (s.digitalMaximum + s.offset) * s.bitValue);
    // 203 is odd, so a loop that works in blocks of 2, 4, 8 or 16 samples is left with a remainder
    // it must convert too.
    while (v.size() < 203)
        v.push_back(wide(random));
    return v;
}

} // namespace

class TestEdfCodec : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void conversionsFollowTheSampleFormulas_data()
    {
        QTest::addColumn<bool>("bdf");
        QTest::addColumn<double>("factor");
        QTest::addColumn<double>("physMin");
        QTest::addColumn<double>("physMax");
        QTest::newRow("EDF, negated") << false << -1.0 << -2000.0 << 2000.0;
        QTest::newRow("EDF, as is, offset range") << false << 1.0 << -100.0 << 3000.0;
        QTest::newRow("BDF, negated") << true << -1.0 << -65536.0 << 65535.0;
    }

    void conversionsFollowTheSampleFormulas()
    {
        QFETCH(bool, bdf);
        QFETCH(double, factor);
        QFETCH(double, physMin);
        QFETCH(double, physMax);
        const Scale s = scaleFor(bdf, physMin, physMax, -32768, 32767);
        const std::vector<double> values = trickyValues(s);
        std::vector<float> floats(values.begin(), values.end());
        const int bytes = s.bytesPerSample;
        // Stored values beyond the digital range are clamped on reading.
        std::vector<unsigned char> raw(values.size() * bytes);
        std::mt19937 random(5);
        for (unsigned char& b : raw)
            b = static_cast<unsigned char>(random());
        // Random 16-bit values lie outside -1000 to 1200 about 97 times in 100, and 24-bit ones
        // nearly always, so decoding with this scale exercises the clamping on both sides.
        const Scale narrow = scaleFor(bdf, physMin, physMax, -1000, 1200);

        // A failed QVERIFY2 returns from the lambda, not from the test method, so the message
        // carries the target and the index of the value.
        forEachSimdTarget([&](const QString& target) {
            std::vector<unsigned char> fromDoubles(values.size() * bytes);
            std::vector<unsigned char> fromFloats(values.size() * bytes);
            EdfSampleCodec::Encode(values.data(), values.size(), factor, s, fromDoubles.data());
            EdfSampleCodec::Encode(floats.data(), floats.size(), factor, s, fromFloats.data());
            std::vector<double> asDoubles(values.size());
            std::vector<float> asFloats(values.size());
            EdfSampleCodec::Decode(raw.data(), values.size(), narrow, factor, asDoubles.data());
            EdfSampleCodec::Decode(raw.data(), values.size(), narrow, factor, asFloats.data());
            for (std::size_t i = 0; i < values.size(); ++i) {
                // The comparisons below are exact, without tolerance. For float output the product
                // is formed in double and narrowed last, so a conversion that calculates in float
                // throughout could fail here.
                const double expected =
                    physicalOf(stored(raw.data() + i * bytes, bytes), narrow) * factor;
                const bool same =
                    stored(fromDoubles.data() + i * bytes, bytes) == digitalOf(values[i], factor, s)
                    && stored(fromFloats.data() + i * bytes, bytes)
                           == digitalOf(double(floats[i]), factor, s)
                    && asDoubles[i] == expected && asFloats[i] == float(expected);
                QVERIFY2(same, qPrintable(QStringLiteral("%1, value %2").arg(target).arg(i)));
            }
        });
    }

    // Whole records come through a cache, long reads of a small signal out of large
    // records record by record: every way of reading gives the same samples.
    void readsTheSameSamplesWhateverTheWay_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("records");
        QTest::newRow("small records") << 8 << 250 << 600;
        QTest::newRow("large records") << 24 << 1000 << 60;
    }

    void readsTheSameSamplesWhateverTheWay()
    {
        QFETCH(int, channels);
        QFETCH(int, rate);
        QFETCH(int, records);
        const QByteArray path =
            QFile::encodeName(dir.filePath(QStringLiteral("ways%1.edf").arg(rate)));
        const int w = edfh_open_write(path.constData(), EDFH_FILETYPE_EDFPLUS, channels);
        QVERIFY(w >= 0);
        for (int c = 0; c < channels; ++c) {
            edfh_set_samples_per_record(w, c, rate);
            edfh_set_physical_min(w, c, -500 - c);
            edfh_set_physical_max(w, c, 800 + c);
            edfh_set_digital_min(w, c, -32768);
            edfh_set_digital_max(w, c, 32767);
        }
        std::vector<double> samples(rate);
        for (int r = 0; r < records; ++r) {
            // The write call takes no channel number: the order of the calls decides which signal
            // a block belongs to, so a record needs one call per channel, in channel order. The
            // troughs near -600 + c lie below the physical minimum of -500 - c, so out-of-range
            // input is written as well.
            for (int c = 0; c < channels; ++c) {
                for (int i = 0; i < rate; ++i)
                    samples[i] = 600 * std::sin(0.001 * (r * rate + i) * (c + 1)) + c;
                QCOMPARE(edfh_write_physical(w, samples.data()), 0);
            }
        }
        QCOMPARE(edfh_close(w), 0);

        // The expected samples straight from the file's bytes.
        QFile file(QString::fromLocal8Bit(path));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // One block of 256 bytes for the file, one per channel and one for the annotation signal,
        // which also accounts for the 120 bytes at the end of each record.
        const int headerBytes = (channels + 2) * 256;
        const int recordSize = channels * rate * 2 + 120;
        QCOMPARE(bytes.size(), headerBytes + records * recordSize);
        // Finds sample k of channel c in the raw bytes. At rate 250, sample 260 of channel 1 is in
        // record 1 at byte (250 + 10) * 2 = 520 of that record.
        auto expected = [&](int c, qint64 k) {
            const Scale s = scaleFor(false, -500 - c, 800 + c, -32768, 32767);
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData()) + headerBytes
                            + (k / rate) * recordSize + (c * rate + k % rate) * 2;
            return physicalOf(stored(p, 2), s);
        };

        edf_hdr_struct header;
        QCOMPARE(edfh_open_read(path.constData(), &header, EDFH_ANNOTATIONS_ALL), 0);
        const int h = header.handle;
        const qint64 total = qint64(records) * rate;
        // One whole signal as floats, negated, and as doubles.
        for (int c : {0, channels - 1}) {
            std::vector<float> whole(total);
            QCOMPARE(edfh_seek(h, c, 0, SEEK_SET), qint64(0));
            QCOMPARE(edfh_read_physical_float(h, c, int(total), whole.data(), -1.0), int(total));
            std::vector<double> wholeDoubles(total);
            // Reading moves the channel's position, so it has to go back to the start before the
            // second read.
            QCOMPARE(edfh_seek(h, c, 0, SEEK_SET), qint64(0));
            QCOMPARE(edfh_read_physical(h, c, int(total), wholeDoubles.data()), int(total));
            for (qint64 k = 0; k < total; ++k) {
                QCOMPARE(wholeDoubles[k], expected(c, k));
                QCOMPARE(whole[k], float(-expected(c, k)));
            }
        }
        // Second by second, every channel in turn, backwards through the file.
        std::vector<double> second(rate);
        for (int r = records - 1; r >= 0; r -= 7) {
            for (int c = 0; c < channels; ++c) {
                QCOMPARE(edfh_seek(h, c, qint64(r) * rate, SEEK_SET), qint64(r) * rate);
                QCOMPARE(edfh_read_physical(h, c, rate, second.data()), rate);
                for (int i = 0; i < rate; ++i)
                    QCOMPARE(second[i], expected(c, qint64(r) * rate + i));
            }
        }
        // Stretches that straddle records, up to past the end.
        std::mt19937 random(3);
        std::vector<double> piece(3 * rate);
        for (int t = 0; t < 40; ++t) {
            const int c = int(random() % channels);
            // from is always inside the signal, so at least one sample is due. A stretch of up to
            // three records' length can touch four records, and one that runs past the end returns
            // just the samples left.
            const qint64 from = qint64(random() % total);
            const int count = int(random() % piece.size()) + 1;
            edfh_seek(h, c, from, SEEK_SET);
            const int read = edfh_read_physical(h, c, count, piece.data());
            QCOMPARE(read, int(std::min<qint64>(count, total - from)));
            for (int i = 0; i < read; ++i)
                QCOMPARE(piece[i], expected(c, from + i));
        }
        QCOMPARE(edfh_close(h), 0);
    }

    void recordsReachTheFileWhole()
    {
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("whole.edf")));
        const int w = edfh_open_write(path.constData(), EDFH_FILETYPE_EDFPLUS, 3);
        QVERIFY(w >= 0);
        for (int c = 0; c < 3; ++c) {
            edfh_set_samples_per_record(w, c, 100);
            edfh_set_physical_min(w, c, -10);
            edfh_set_physical_max(w, c, 10);
            edfh_set_digital_min(w, c, -32768);
            edfh_set_digital_max(w, c, 32767);
        }
        const std::vector<float> samples(100, 1.5f);
        const qint64 header = (3 + 1 + 1) * 256;
        const qint64 record = 3 * 100 * 2 + 120;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(edfh_write_physical_float(w, samples.data(), -1.0), 0);
                // A record appears in the file only once its last signal is in.
                const qint64 size = QFileInfo(QString::fromLocal8Bit(path)).size();
                // The sizes are 1280 bytes of header and 720 per record, so 2000 after the first
                // record and 2720 after the second. Before a record is complete the size is only
                // bounded from above, which leaves open when the header is written.
                if (c == 2)
                    QCOMPARE(size, header + record * (r + 1));
                else
                    QVERIFY(size <= header + record * r);
            }
        }
        QCOMPARE(edfh_close(w), 0);
        edf_hdr_struct h;
        QCOMPARE(edfh_open_read(path.constData(), &h, EDFH_ANNOTATIONS_ALL), 0);
        std::vector<float> back(200);
        QCOMPARE(edfh_read_physical_float(h.handle, 2, 200, back.data(), -1.0), 200);
        // The factor -1 on writing and again on reading cancels out, so 1.5 comes back. One
        // digital step is 20 / 65535, about 0.0003, so rounding stays well inside the tolerance.
        for (float v : back)
            QVERIFY(std::abs(v - 1.5f) < 0.001f);
        QCOMPARE(edfh_close(h.handle), 0);
    }
};

TARVEX_TEST_MAIN(TestEdfCodec)
#include "tst_edfcodec.moc"
