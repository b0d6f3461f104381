/*
 * Runs the wavelet and ECG denoising code on small synthetic signals and compares the results with
 * values worked out by hand, by direct summation or by Python. Each test builds its own objects,
 * so the tests share only the filter folder and the signal generator. Rows from a function ending
 * in _data feed the test of the same name, one run per row. The two tests that need numpy or pywt
 * send a script through PythonReference and skip themselves when it reports failure. The
 * transforms are set up with initialize before they are run, and the denoising changes the
 * caller's samples in place.
 */
#include "analysis/ecg/CWT.h"
#include "analysis/ecg/EcgDenoise.h"
#include "analysis/ecg/FWT.h"
#include "analysis/ecg/Signal.h"
#include "support/PythonReference.h"
#include "support/TestFiles.h"
#include "support/TestMain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>
#include <vector>

// Wavelet building blocks of the ECG annotation: band thresholding, the continuous transform
// against a numpy reference, the compiled-in filter tables against pywt, the dyadic
// transform and the baseline removal.
class WaveletTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots through the meta-object and pairs a test with its rows purely by
    // name, so renaming one half of a pair leaves the test without data.
    void denoiseBandThresholdsWholeWindowsAndLongTails_data();
    void denoiseBandThresholdsWholeWindowsAndLongTails();
    void softThresholdShrinksLargeValues();
    void cwtMatchesFullCorrelation();
    void cwtCutsTheDecayedWaveletAtQrsScale();
    void cwtOfConstantIsZeroForOddWavelet();
    void cwtOfDegenerateInputStaysInBounds();
    void cwtGivesEveryPositionTheSameValueWhicheverLanesComputeIt_data();
    void cwtGivesEveryPositionTheSameValueWhicheverLanesComputeIt();
    void filterTablesMatchStandardWavelets();
    void loadFiltersRejectsMissingAndMalformedFiles_data();
    void loadFiltersRejectsMissingAndMalformedFiles();
    void bandAndApproximationLengths();
    void daub2RoundTripRebuildsTheMiddle();
    void removeBaselineKeepsTheSignalAboveOneHertz();
    void removeBaselineOnShortOrDegenerateInput_data();
    void removeBaselineOnShortOrDegenerateInput();
};

namespace {

// A Qt resource path, so no file on disk is involved. FWT gets it with a slash and a file name
// appended, while EcgDenoise gets the bare folder.
const QString Filters = QStringLiteral(":/ECG/filters");

std::vector<double> testSignal(int n)
{
    std::vector<double> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = std::sin(0.05 * i) + 0.3 * std::sin(0.31 * i) + 0.01 * i;
    return x;
}

} // namespace

void WaveletTest::denoiseBandThresholdsWholeWindowsAndLongTails_data()
{
    // With windows of 30, both lengths hold three whole windows (0 to 89) and differ only in what
    // is left over: 10 samples for 100, 5 samples for 95.
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("tailThresholded");
    QTest::newRow("tail of 10 with its own sigma") << 100 << true;
    QTest::newRow("tail of 5 untouched") << 95 << false;
}

void WaveletTest::denoiseBandThresholdsWholeWindowsAndLongTails()
{
    QFETCH(int, n);
    QFETCH(bool, tailThresholded);
    // Every window holds one large value among small ones, so the small ones fall below
    // sigma * lambda and become 0.
    std::vector<double> p(n);
    // The small values lie between -0.3 and 0.3. One 50 among 30 samples gives a standard
    // deviation of about 9, and one among the 10 tail samples about 15, so the two groups are far
    // apart.
    for (int i = 0; i < n; ++i)
        p[i] = (i % 30 == 3) ? 50.0 : 0.1 * ((i % 7) - 3);
    const std::vector<double> before = p;
    // The array is overwritten, hence the copy taken above. With false as the last argument the
    // large values must come back as exactly 50.0, not shrunk.
    Signal::denoiseBand(p.data(), n, 30, 0, false);

    for (int i = 0; i < 90; ++i)
        QCOMPARE(p[i], (i % 30 == 3) ? 50.0 : 0.0);
    // Index 93 is a large value too (93 % 30 = 3), so a tail of either length contains one. In the
    // short tail the small values must survive unchanged instead of becoming 0.
    for (int i = 90; i < n; ++i) {
        if (tailThresholded)
            QCOMPARE(p[i], (i % 30 == 3) ? 50.0 : 0.0);
        else
            QCOMPARE(p[i], before[i]);
    }
}

void WaveletTest::softThresholdShrinksLargeValues()
{
    // With threshold 1.0 and factor 0.5, larger values move towards zero by 1.0 * 0.5 (4.0 becomes
    // 3.5) and smaller ones are multiplied by 0.5 (0.5 becomes 0.25). At the threshold itself both
    // rules give the same: -1.0 becomes -0.5 either way.
    double p[] = {-3.0, -1.0, 0.5, 2.0, 4.0};
    Signal::softThreshold(p, 5, 1.0, 0.5);
    const double expected[] = {-2.5, -0.5, 0.25, 1.5, 3.5};
    for (int i = 0; i < 5; ++i)
        QCOMPARE(p[i], expected[i]);
    double q[] = {-3.0, -1.0, 0.5, 2.0};
    Signal::hardThreshold(q, 4, 1.0, 0.0);
    // A magnitude equal to the threshold counts as small here: -1.0 is zeroed just like 0.5, while
    // 2.0 passes unchanged.
    QCOMPARE(q[1], 0.0);
    QCOMPARE(q[2], 0.0);
    QCOMPARE(q[3], 2.0);
    // One sample has no spread; the result must be 0 and not a division by zero.
    QCOMPARE(Signal::standardDeviation(q, 1), 0.0);
}

// numpy computes every kind with the untruncated wavelet and reflected edges; the transform
// must agree although it cuts the table where the wavelet has decayed.
void WaveletTest::cwtMatchesFullCorrelation()
{
    // ext mirrors the signal around its end samples without repeating them, which gives 3n - 2 =
    // 898 values. The window starting at a holds 2n - 1 = 599 of them and has x[a] at its centre,
    // so the last one, a = 299, ends exactly at the end of ext. The script returns one list of 300
    // values per kind, keyed by the kind number as text.
    const QString script = QStringLiteral(R"(
import sys, json, numpy as np
n, rate = 300, 250.0
i = np.arange(n)
x = np.sin(0.05 * i) + 0.3 * np.sin(0.31 * i) + 0.01 * i
ext = np.concatenate([x[1:][::-1], x, x[:-1][::-1]])
def psi(kind, t, w0):
    g = np.exp(-t * t / 2); z = 0 * t
    if kind == 0: return (1 - t**2) * g, z
    if kind == 1: return t * g, z
    if kind == 2: return (np.cos(6.28 * t) - np.sin(6.28 * t)) * g, z
    if kind == 3: return np.cos(6.28 * t) * g, np.sin(6.28 * t) * g
    if kind == 4:
        c = np.exp(-w0 * w0 / 2)
        return (np.cos(w0 * t) - c) * g, (np.sin(w0 * t) - c) * g
    poly = [1, -t, t**2 - 1, 3*t - t**3, 3 - 6*t**2 + t**4, 10*t**3 - 15*t - t**5,
            45*t**2 - 15 - 15*t**4 + t**6, 105*t - 105*t**3 + 21*t**5 - t**7]
    return poly[kind - 5] * g, z
factors = [0.22222, 0.15833, 1, 1, None, 0.2, 0.16, 0.224, 0.272, 0.316, 0.354, 0.388, 0.42]
out = {}
for kind, freq, w0 in json.load(sys.stdin):
    f = 0.1589 * w0 if kind == 4 else factors[kind]
    s = rate * f / freq
    re, im = psi(kind, np.arange(-(n - 1), n) / s, w0)
    R = np.array([np.dot(ext[a:a + 2 * n - 1], re) for a in range(n)])
    I = np.array([np.dot(ext[a:a + 2 * n - 1], im) for a in range(n)])
    if kind == 2: R = R / np.sqrt(6.28)
    if kind == 3: R = np.sqrt(R**2 + I**2) / np.sqrt(6.28)
    if kind == 4: R = np.sqrt(R**2 + I**2) / 3.14**0.25
    out[str(kind)] = (R / np.sqrt(s)).tolist()
print(json.dumps(out))
)");
    struct Case
    {
        // Doubles as the key of the reference result, so a kind can appear only once in the table.
        int kind;
        double frequency;
        // Read by the script for kind 4 alone, where the scale factor is 0.1589 * w0; the other
        // kinds pass 0.
        double w0;
    };
    // Covers kinds 0 to 12, the entries of the factor list in the script.
    const Case cases[] = {{0, 10, 0}, {1, 10, 0}, {2, 5, 0}, {3, 5, 0}, {4, 8, 5.0},
                          {5, 9, 0},  {6, 13, 0}, {7, 10, 0}, {8, 10, 0}, {9, 10, 0},
                          {10, 10, 0}, {11, 10, 0}, {12, 3, 0}};
    QJsonArray input;
    for (const Case& c : cases)
        input.append(QJsonArray{c.kind, c.frequency, c.w0});
    QJsonValue reference;
    QString reason;
    if (!PythonReference::run(script, input, reference, reason))
        QSKIP(qPrintable(reason));

    const std::vector<double> x = testSignal(300);
    for (const Case& c : cases) {
        CWT cwt;
        cwt.initialize(300, c.kind, c.w0, 250.0);
        // The last argument, true, is what makes the edges reflected, as ext does in the script.
        const double* out = cwt.transform(x.data(), c.frequency, true);
        const QJsonArray expected = reference.toObject().value(QString::number(c.kind)).toArray();
        QCOMPARE(expected.size(), 300);
        // The tolerance is relative to the peak of the whole curve. A tolerance relative to each
        // value would fail near zero crossings, where the cut-off tail of the wavelet outweighs
        // the value itself.
        double largest = 0.0;
        for (const QJsonValue& v : expected)
            largest = std::max(largest, std::fabs(v.toDouble()));
        for (int a = 0; a < 300; ++a)
            QVERIFY2(std::fabs(out[a] - expected[a].toDouble()) <= 1e-6 * largest,
                     qPrintable(QStringLiteral("kind %1 at %2: %3 vs %4").arg(c.kind).arg(a)
                                    .arg(out[a]).arg(expected[a].toDouble())));
    }
}

void WaveletTest::cwtCutsTheDecayedWaveletAtQrsScale()
{
    // Kind 6 at 13 Hz and 250 Hz: scale 250 * 0.16 / 13 = 3.08 samples; the table ends once
    // more than 15 values below 1e-7 were seen (t of about 6 gives the first).
    const std::vector<double> x = testSignal(1000);
    CWT cwt;
    cwt.initialize(1000, 6, 0.0, 250.0);
    const double* out = cwt.transform(x.data(), 13.0, true);
    QVERIFY(cwt.isSupportCut());
    // t = 6 lies 6 * 3.08 = 18.5 samples from the centre; about 15 more bring the support to
    // roughly 34.
    QVERIFY(cwt.waveletSupport() > 15 && cwt.waveletSupport() < 40);

    // The output at one position is the correlation with -t e^(-t^2/2) over the support,
    // times 1 / sqrt(scale).
    const double scale = 250.0 * 0.16 / 13.0;
    double sum = 0.0;
    // The support counts the centre, so offsets run to support - 1 on either side. Position 500 of
    // 1000 is far enough from both ends that no reflected sample enters the sum.
    for (int k = -(cwt.waveletSupport() - 1); k < cwt.waveletSupport(); ++k) {
        const double t = k / scale;
        sum += x[500 + k] * (-t * std::exp(-t * t / 2));
    }
    // QCOMPARE on doubles allows a relative difference of about 1e-12, so the order of summation
    // may differ from this loop.
    QCOMPARE(out[500], sum / std::sqrt(scale));
    // 13 is the first number past the known kinds, and a factor of 0 marks it as unknown.
    QCOMPARE(CWT::scaleFactor(13, 0.0), 0.0);
}

void WaveletTest::cwtOfConstantIsZeroForOddWavelet()
{
    // Weights at +k and -k cancel for a constant signal. Near the ends this holds only if the
    // missing neighbours are also 123, so zero padding would fail at the first and last positions.
    const std::vector<double> x(400, 123.0);
    CWT cwt;
    cwt.initialize(400, 6, 0.0, 250.0);
    const double* out = cwt.transform(x.data(), 3.0, true);
    for (int a = 0; a < 400; ++a)
        QVERIFY2(std::fabs(out[a]) < 1e-9, qPrintable(QString::number(a)));
}

void WaveletTest::cwtOfDegenerateInputStaysInBounds()
{
    // One sample, a wavelet wider than the signal, an unknown kind and a frequency of 0.
    const double one = 5.0;
    // One object is initialized again for every case with another length or kind, so nothing may
    // linger from the previous setup. Each result is read before the next initialize.
    CWT cwt;
    cwt.initialize(1, 6, 0.0, 250.0);
    QCOMPARE(cwt.transform(&one, 13.0, true)[0], 0.0);
    const std::vector<double> x = testSignal(7);
    cwt.initialize(7, 5, 0.0, 250.0);
    // The scale is 250 * 0.2 / 0.5 = 100 samples against a signal of 7, so reflection alone cannot
    // supply the whole width of the wavelet.
    const double* wide = cwt.transform(x.data(), 0.5, true);
    QVERIFY(std::isfinite(wide[0]) && std::isfinite(wide[6]));
    cwt.initialize(7, 13, 0.0, 250.0);
    QCOMPARE(cwt.transform(x.data(), 10.0, false)[3], 0.0);
    cwt.initialize(7, 6, 0.0, 250.0);
    // The frequency divides the scale, so 0 needs a defined result: zeros.
    QCOMPARE(cwt.transform(x.data(), 0.0, false)[3], 0.0);
}

void WaveletTest::cwtGivesEveryPositionTheSameValueWhicheverLanesComputeIt_data()
{
    QTest::addColumn<double>("frequency");
    QTest::addColumn<int>("length");
    // The QRS transform (support about 34) and the T wave's (about 95), with lengths that
    // leave every remainder of eight at the end.
    for (double frequency : {13.0, 3.0}) {
        for (int length = 200; length < 208; ++length)
            QTest::addRow("%.0f Hz, %d samples", frequency, length) << frequency << length;
    }
}

// The last positions of a transform are computed a few at a time, the others eight or four
// at a time. Followed by its own mirror image, the signal puts its last positions among
// the many: each must come out bit for bit as before.
void WaveletTest::cwtGivesEveryPositionTheSameValueWhicheverLanesComputeIt()
{
    QFETCH(double, frequency);
    QFETCH(int, length);
    const std::vector<double> x = testSignal(length);
    std::vector<double> extended = x;
    constexpr int Mirrored = 150;
    // Continues with x[length - 2], not the last sample again, which is the same reflection the
    // transform applies at its edges. The smallest index read is length - 151, still inside the
    // shortest signal of 200.
    for (int j = 0; j < Mirrored; ++j)
        extended.push_back(x[length - 2 - j]);

    // Two objects, so that the second transform leaves the results behind the first pointer alone.
    CWT alone;
    alone.initialize(length, 6, 0.0, 250.0);
    const double* own = alone.transform(x.data(), frequency, true);
    // Position length - 1 reaches support - 1 samples to the right. Up to a support of 150 these
    // all come from the appended mirror, so both transforms see the same input.
    QVERIFY(alone.isSupportCut() && alone.waveletSupport() <= Mirrored);
    CWT among;
    among.initialize(int(extended.size()), 6, 0.0, 250.0);
    const double* longer = among.transform(extended.data(), frequency, true);
    // memcmp instead of a tolerance: even a difference in the last bit, such as from another order
    // of additions, must fail.
    for (int a = 0; a < length; ++a)
        QVERIFY2(std::memcmp(own + a, longer + a, sizeof(double)) == 0,
                 qPrintable(QStringLiteral("%1: %2 vs %3").arg(a).arg(own[a], 0, 'g', 17)
                                .arg(longer[a], 0, 'g', 17)));
}

// daub2 and bior13 are the pywt wavelets db2 and bior1.3 scaled by 1/sqrt(2) (low-pass taps
// summing to 1); daub2 lists the reconstruction filters, which are the decomposition filters
// in correlation order. Zero taps at either end are not stored.
void WaveletTest::filterTablesMatchStandardWavelets()
{
    const QString script = QStringLiteral(R"(
import json, pywt, numpy as np
def taps(w, name):
    v = np.array(getattr(pywt.Wavelet(w), name)) / np.sqrt(2)
    nz = np.nonzero(np.abs(v) > 1e-15)[0]
    return v[nz[0]:nz[-1] + 1].tolist()
print(json.dumps({
  'daub2': [taps('db2', n) for n in ('rec_lo', 'rec_hi', 'rec_lo', 'rec_hi')],
  'bior13': [taps('bior1.3', n) for n in ('dec_lo', 'dec_hi', 'rec_lo', 'rec_hi')]}))
)");
    QJsonValue reference;
    QString reason;
    if (!PythonReference::run(script, QJsonValue(), reference, reason))
        QSKIP(qPrintable(reason));

    // Drops the zero padding of the stored tables so that they line up with the script's nonzero
    // range. The bounds keep one tap of an all-zero list, and an empty list stays empty.
    auto trimmed = [](const QList<double>& taps) {
        qsizetype first = 0, last = taps.size() - 1;
        while (first < last && taps[first] == 0.0)
            ++first;
        while (last > first && taps[last] == 0.0)
            --last;
        return taps.mid(first, last - first + 1);
    };
    for (const char* file : {"daub2", "bior13"}) {
        const QString name = QString::fromLatin1(file);
        FWT fwt;
        QVERIFY(fwt.loadFilters(Filters + "/" + name + ".flt"));
        // The order must match the lists in the script: analysis low and high, then synthesis low
        // and high.
        const QList<double> filters[] = {fwt.analysisLowPass(), fwt.analysisHighPass(),
                                         fwt.synthesisLowPass(), fwt.synthesisHighPass()};
        const QJsonArray expected = reference.toObject().value(name).toArray();
        for (int f = 0; f < 4; ++f) {
            const QList<double> taps = trimmed(filters[f]);
            const QJsonArray want = expected[f].toArray();
            QCOMPARE(taps.size(), want.size());
            for (int k = 0; k < taps.size(); ++k)
                QVERIFY2(std::fabs(taps[k] - want[k].toDouble()) < 1e-12,
                         qPrintable(QStringLiteral("%1 filter %2 tap %3").arg(name).arg(f).arg(k)));
        }
    }

    // Zero indexes and the interpolating inter1 table as the annotation expects them.
    FWT daub2, bior13, inter1;
    QVERIFY(daub2.loadFilters(Filters + "/daub2.flt"));
    QVERIFY(bior13.loadFilters(Filters + "/bior13.flt"));
    QVERIFY(inter1.loadFilters(Filters + "/inter1.flt"));
    // The zero index counts from the start of the stored list, padding included. In inter1's
    // analysis high-pass, index 3 is the centre tap -0.5 with 0.25 on both sides.
    QCOMPARE(daub2.analysisLowPassZero(), 1);
    QCOMPARE(daub2.synthesisHighPassZero(), 1);
    QCOMPARE(bior13.analysisLowPassZero(), 3);
    QCOMPARE(bior13.analysisHighPassZero(), 2);
    QCOMPARE(bior13.synthesisLowPassZero(), 0);
    QCOMPARE(bior13.synthesisHighPassZero(), 2);
    QCOMPARE(bior13.analysisHighPass(), (QList<double>{0, 0, -0.5, 0.5}));
    QCOMPARE(inter1.analysisLowPass(), QList<double>{1.0});
    QCOMPARE(inter1.analysisHighPass(), (QList<double>{0, 0, 0.25, -0.5, 0.25}));
    QCOMPARE(inter1.analysisHighPassZero(), 3);
    QCOMPARE(inter1.synthesisLowPass(), (QList<double>{0.25, 0.5, 0.25}));
    QCOMPARE(inter1.synthesisLowPassZero(), 1);
    QCOMPARE(inter1.synthesisHighPass(), QList<double>{1.0});
}

void WaveletTest::loadFiltersRejectsMissingAndMalformedFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("valid");
    // Each line gives the tap count, the zero index and then the taps. Blank lines and Windows
    // line ends are accepted.
    QTest::newRow("complete") << QByteArray("1 0 1.0\r\n\r\n1 0 2\r\n\r\n1 0 3\r\n\r\n1 0 4\r\n")
                              << true;
    QTest::newRow("three filters") << QByteArray("1 0 1.0\n1 0 2\n1 0 3\n") << false;
    // The fourth line announces 4 taps but holds only 2.
    QTest::newRow("missing taps") << QByteArray("1 0 1.0\n1 0 2\n1 0 3\n4 0 4 5\n") << false;
    QTest::newRow("zero length") << QByteArray("0 0\n1 0 2\n1 0 3\n1 0 4\n") << false;
    // With 2 taps the valid zero indexes are 0 and 1.
    QTest::newRow("zero index past the end") << QByteArray("2 2 1 1\n1 0 2\n1 0 3\n1 0 4\n")
                                             << false;
    QTest::newRow("text") << QByteArray("daub2\n") << false;
}

void WaveletTest::loadFiltersRejectsMissingAndMalformedFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.flt"));
    QVERIFY(TestFiles::write(path, content));
    FWT fwt;
    QCOMPARE(fwt.loadFilters(path), valid);
    const double x[4] = {1, 2, 3, 4};
    // initialize loads the filter file itself, so it has to accept and reject the same contents as
    // loadFilters.
    QCOMPARE(fwt.initialize(path, x, 4), valid);
    QVERIFY(!fwt.loadFilters(dir.filePath(QStringLiteral("missing.flt"))));
    // A backslash is no folder separator in resource paths.
    QVERIFY(!fwt.loadFilters(Filters + "\\daub2.flt"));
}

void WaveletTest::bandAndApproximationLengths()
{
    FWT fwt;
    // Coarsest band first: 1000 / 8, 1000 / 4 and 1000 / 2. Zero levels give a null pointer.
    const int* bands = fwt.bandLengths(3, 1000);
    QCOMPARE(bands[0], 125);
    QCOMPARE(bands[1], 250);
    QCOMPARE(bands[2], 500);
    QVERIFY(!fwt.bandLengths(0, 1000));
    int detail = 0, approximation = 0;
    FWT::approximationLength(3, 1000, detail, approximation);
    QCOMPARE(approximation, 125);
    // The three detail bands together: 125 + 250 + 500.
    QCOMPARE(detail, 875);
}

void WaveletTest::daub2RoundTripRebuildsTheMiddle()
{
    const int n = 1024;
    const std::vector<double> x = testSignal(n);
    FWT fwt;
    QVERIFY(fwt.initialize(Filters + "/daub2.flt", x.data(), n));
    fwt.forward(3);
    QCOMPARE(fwt.levelCount(), 3);
    // Each level halves the approximation: 1024 / 2^3 = 128. The inverse has to take back the same
    // number of levels to return to the full length.
    QCOMPARE(fwt.currentSize(), 128);
    fwt.inverse(3);
    QCOMPARE(fwt.levelCount(), 0);
    QCOMPARE(fwt.currentSize(), n);
    const double* y = fwt.spectrumData();
    // The ends are left out because the filters reach past the data there. Four taps at steps of
    // 1, 2 and 4 samples span 3 + 6 + 12 = 21 samples.
    for (int i = 32; i < n - 32; ++i)
        QVERIFY2(std::fabs(y[i] - x[i]) < 1e-9, qPrintable(QString::number(i)));
}

void WaveletTest::removeBaselineKeepsTheSignalAboveOneHertz()
{
    // 10 s at 250 Hz: an offset of 500 and a 0.1 Hz drift of 200 under a 10 Hz wave.
    const double rate = 250.0;
    const int n = 2500;
    std::vector<double> x(n), wave(n);
    for (int i = 0; i < n; ++i) {
        const double t = i / rate;
        wave[i] = 100.0 * std::sin(2 * M_PI * 10.0 * t);
        x[i] = 500.0 + 200.0 * std::sin(2 * M_PI * 0.1 * t) + wave[i];
    }
    EcgDenoise denoise;
    denoise.initialize(Filters, x.data(), n, rate, true);
    // The extended signal is 500 samples longer, which is two seconds at 250 Hz.
    QCOMPARE(denoise.extendedLength(), 3000);
    // After 8 halvings the approximation holds roughly 0 to 125 / 256 = 0.49 Hz, so the 0.1 Hz
    // drift falls into it and the 10 Hz wave does not.
    QCOMPARE(EcgDenoise::baselineLevels(rate), 8);
    QVERIFY(denoise.removeBaseline());
    // The short daub2 filters let part of the drift through; the offset goes entirely and
    // the drift shrinks at least five-fold.
    double worst = 0.0;
    // The 10 s cover exactly one period of the drift, so it averages out and the mean residual
    // shows what is left of the offset: less than 5 of 500. The limit of 40 on the worst sample is
    // a fifth of the drift's 200.
    double residual = 0.0;
    for (int i = 0; i < n; ++i) {
        worst = std::max(worst, std::fabs(x[i] - wave[i]));
        residual += x[i] - wave[i];
    }
    QVERIFY2(worst < 40.0, qPrintable(QString::number(worst)));
    QVERIFY(std::fabs(residual / n) < 5.0);
}

void WaveletTest::removeBaselineOnShortOrDegenerateInput_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("removed");
    // The first two rows have no more samples than one second holds, the length by which each end
    // would be extended if the extra 500 above are split evenly.
    QTest::newRow("shorter than a second") << 100 << 250.0 << Filters << true;
    QTest::newRow("exactly one second") << 250 << 250.0 << Filters << true;
    QTest::newRow("rate not a whole number") << 1000 << 62.5 << Filters << true;
    QTest::newRow("rate too low") << 100 << 1.0 << Filters << false;
    QTest::newRow("no samples") << 0 << 250.0 << Filters << false;
    QTest::newRow("missing folder") << 1000 << 250.0 << QStringLiteral("/nonexistent") << false;
}

void WaveletTest::removeBaselineOnShortOrDegenerateInput()
{
    QFETCH(int, n);
    QFETCH(double, rate);
    QFETCH(QString, folder);
    QFETCH(bool, removed);
    // At least one element, so that data() points to real storage even in the row without samples.
    std::vector<double> x(std::max(n, 1));
    for (int i = 0; i < n; ++i)
        x[i] = 300.0 + 50.0 * std::sin(0.3 * i);
    const std::vector<double> before = x;
    EcgDenoise denoise;
    denoise.initialize(folder, x.data(), n, rate, true);
    QCOMPARE(denoise.removeBaseline(), removed);
    if (!removed) {
        // A refused removal must leave the caller's samples exactly as they were, not half
        // processed.
        QVERIFY(x == before);
        return;
    }
    // The offset is gone and nothing is out of range.
    QVERIFY(std::fabs(Signal::mean(x.data(), n)) < 100.0);
    for (double v : x)
        QVERIFY(std::isfinite(v));
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included here,
// after the class; otherwise the symbols behind Q_OBJECT are undefined when linking.
TARVEX_TEST_MAIN(WaveletTest)
#include "tst_wavelet.moc"
