/*
 * Runs the same work first with the kernels held to their plain loops and then on each vector path
 * offered, and compares the answers as bytes. run() does the work of one kernel on seeded noise,
 * beatsOf() that of whole detections, written out as text. The chosen path is state the kernels
 * share, so a reference has to be computed while Scalar is set. The environment test starts this
 * same program again as a child, because a new process picks its path without the settings made by
 * the tests here.
 */
#include "analysis/ecg/CWT.h"
#include "analysis/ecg/ECGProcessor.h"
#include "analysis/ecg/EcgKernels.h"
#include "analysis/ecg/RPeakScan.h"
#include "support/SimdTargets.h"
#include "support/SyntheticEcg.h"
#include "support/TestMain.h"
#include "support/WaitGuard.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRandomGenerator>
#include <QTest>

#include <cstdlib>
#include <vector>

// The R-peak and wavelet kernels choose wider vector paths at run time; every one must give
// the plain loops' results bit for bit, here on this machine's own vector units, and the
// environment can hold every kernel to its plain loop.
class EcgPathsTest : public QObject
{
    Q_OBJECT
private slots:
    void kernelsGiveThePlainLoopsBits_data();
    void kernelsGiveThePlainLoopsBits();
    void detectorsGiveThePlainLoopsBeats_data();
    void detectorsGiveThePlainLoopsBeats();
    void pathFollowsTheEnvironment();
    void environmentHoldsAProcessToThePlainLoops_data();
    void environmentHoldsAProcessToThePlainLoops();
};

namespace {

enum Kernel { Correlate, StridedDots, Median, Wavelet };

// The seed alone fixes the values, so each path gets the same input as the reference. They lie
// between about -500 and 500; a negative n gives an empty vector.
std::vector<double> noise(int n, quint32 seed)
{
    QRandomGenerator random(seed);
    std::vector<double> values(std::size_t(std::max(n, 0)));
    for (double& v : values)
        v = (random.generateDouble() - 0.5) * 1000.0 + random.generateDouble() * 1e-9;
    return values;
}

// What a kernel answers for its row, as bytes: equal bytes are equal bits.
QByteArray run(Kernel kernel, int length, int step, quint32 seed)
{
    std::vector<double> out;
    switch (kernel) {
    case Correlate: {
        // Counts of 16, 8, 4, 2 and 1 positions take every path, each its own tail.
        const int count = 16 + 8 + 4 + 2 + 1 + length % 7;
        // Sliding length values over count positions reads count + length - 1 of them: length 5
        // gives count 36 and 40 values in x.
        const std::vector<double> x = noise(count + length - 1, seed);
        const std::vector<double> y = noise(length, seed + 1);
        out.resize(std::size_t(count));
        EcgKernels::correlate(x.data(), y.data(), length, count, 0.37, out.data());
        break;
    }
    case StridedDots: {
        const std::vector<double> x = noise((8 + length) * step, seed);
        const std::vector<double> y = noise(length, seed + 1);
        out.resize(8);
        EcgKernels::stridedDots(x.data(), step, y.data(), length, out.data());
        break;
    }
    case Median: {
        // Ties and both zeros among the values, so the pivots meet equal values.
        std::vector<double> values = noise(length, seed);
        // Cuts every fifth value to a small whole number so that equal ones turn up: 347.8 becomes
        // 3, -62.1 becomes 0.
        for (std::size_t i = 0; i < values.size(); i += 5)
            values[i] = double(int(values[i]) / 100);
        // Runs after the ties and overwrites them where both meet, as at 25. Odd places get -0.0
        // and even ones 0.0, so 3, 14, 25 and 36 alternate.
        for (std::size_t i = 3; i < values.size(); i += 11)
            values[i] = i % 2 ? -0.0 : 0.0;
        for (int k : {0, length / 3, length / 2, length - 1}) {
            // selectKth may reorder what it is given, so each rank starts from a fresh copy in the
            // same order.
            std::vector<double> work = values;
            out.push_back(EcgKernels::selectKth(work.data(), length, k));
        }
        break;
    }
    case Wavelet: {
        const std::vector<double> x = noise(length, seed);
        CWT cwt;
        cwt.initialize(length, step, 0.0, 250.0);
        const double* t = cwt.transform(x.data(), 12.0, true);
        out.assign(t, t + length);
        break;
    }
    }
    // Comparing bytes tells -0.0 from 0.0, which == on doubles would call equal, and lets a NaN
    // match itself.
    return QByteArray(reinterpret_cast<const char*>(out.data()),
                      qsizetype(out.size() * sizeof(double)));
}

QByteArray beatsOf(bool wavelets, const SyntheticEcg& ecg, float divisor, float polarity)
{
    ECGProcessor processor;
    const float rate = processor.process(wavelets, ecg.samples, float(ecg.rate), divisor,
                                         polarity);
    // Nine significant digits tell any two different floats apart, so a heart rate off by its last
    // bit changes the text.
    QByteArray text = QByteArray::number(rate, 'g', 9);
    for (int p : processor.rPeakPositions())
        text += ' ' + QByteArray::number(p);
    for (auto it = processor.labels().cbegin(); it != processor.labels().cend(); ++it)
        text += ' ' + QByteArray::number(it.key()) + it.value().toLatin1();
    RPeakScan scan(wavelets, float(ecg.rate), divisor, polarity);
    scan.setBlockSeconds(20.0);
    scan.run(ecg.samples.constData(), ecg.samples.size());
    // The bar keeps the two lists apart: peaks 5 9 and 12 would otherwise read the same as 5 and 9
    // 12.
    text += " |";
    for (int p : scan.positions())
        text += ' ' + QByteArray::number(p);
    return text;
}

} // namespace

void EcgPathsTest::kernelsGiveThePlainLoopsBits_data()
{
    QTest::addColumn<int>("kernel");
    QTest::addColumn<int>("length");
    // A stride for the strided dots only; wavelet rows carry the wavelet kind here, and
    // correlation and median rows an unused 1.
    QTest::addColumn<int>("step");
    for (int length : {1, 3, 4, 5, 31, 201})
        QTest::addRow("correlation over %d", length) << int(Correlate) << length << 1;
    for (int length : {1, 7, 26})
        for (int step : {1, 2, 5})
            QTest::addRow("strided dots over %d, step %d", length, step)
                << int(StridedDots) << length << step;
    for (int length : {5, 17, 40, 333, 1024, 1500})
        QTest::addRow("median of %d", length) << int(Median) << length << 1;
    // Wavelet kinds: Mexican hat, Gaussian derivatives (the QRS search's), complex Morlet.
    for (int kind : {0, 6, 7, 3})
        QTest::addRow("wavelet transform, kind %d", kind) << int(Wavelet) << 700 << kind;
}

void EcgPathsTest::kernelsGiveThePlainLoopsBits()
{
    QFETCH(int, kernel);
    QFETCH(int, length);
    QFETCH(int, step);
    for (quint32 seed = 1; seed <= 4; ++seed) {
        EcgKernels::setPathForTest(EcgKernels::Path::Scalar);
        const QByteArray plain = run(Kernel(kernel), length, step, seed);
        // The lambda does not select the path itself; it relies on the helper to have it in force.
        // A failed QVERIFY2 in here leaves the lambda, not the test function.
        forEachEcgKernelPath([&](EcgKernels::Path path) {
            QVERIFY2(run(Kernel(kernel), length, step, seed) == plain,
                     qPrintable(QStringLiteral("the %1 path differs from the plain loop, seed %2")
                                    .arg(QLatin1String(EcgKernels::pathName(path)))
                                    .arg(seed)));
        });
    }
}

void EcgPathsTest::detectorsGiveThePlainLoopsBeats_data()
{
    QTest::addColumn<SyntheticEcgOptions>("options");
    QTest::addColumn<float>("divisor");
    using O = SyntheticEcgOptions;
    SyntheticEcgOptions ectopic = O::human(500, 95).onTheMove();
    ectopic.ectopicEvery = 6;
    const struct
    {
        const char* name;
        SyntheticEcgOptions options;
        float divisor;
    } rows[] = {
        {"human 250 Hz with artefacts", O::human(250, 70).withArtefacts(), 1.0f},
        {"human 500 Hz ectopic", ectopic, 1.0f},
        {"rodent 1000 Hz", O::rodent(1000, 500).onTheMove(), 4.0f},
    };
    std::uint32_t seed = 71;
    for (const auto& row : rows) {
        SyntheticEcgOptions o = row.options;
        o.seed = seed++;
        o.duration = 60.0;
        QTest::addRow("%s", row.name) << o << row.divisor;
    }
}

// Both detectors, either way up, whole and in blocks.
void EcgPathsTest::detectorsGiveThePlainLoopsBeats()
{
    QFETCH(SyntheticEcgOptions, options);
    QFETCH(float, divisor);
    const SyntheticEcg ecg = SyntheticEcg::make(options);
    for (bool wavelets : {false, true}) {
        for (float polarity : {1.0f, -1.0f}) {
            EcgKernels::setPathForTest(EcgKernels::Path::Scalar);
            const QByteArray plain = beatsOf(wavelets, ecg, divisor, polarity);
            // A detection that found nothing would give "-1 |", with a single space, and could
            // match on every path.
            QVERIFY(plain.count(' ') > 20);
            forEachEcgKernelPath([&](EcgKernels::Path path) {
                QVERIFY2(beatsOf(wavelets, ecg, divisor, polarity) == plain,
                         qPrintable(QStringLiteral("%1 detector, polarity %2: the %3 path")
                                        .arg(wavelets ? "wavelet" : "simple")
                                        .arg(polarity)
                                        .arg(QLatin1String(EcgKernels::pathName(path)))));
            });
        }
    }
}

// Run on its own with TARVEX_SCALAR_PATHS set by the test below; otherwise the widest path.
void EcgPathsTest::pathFollowsTheEnvironment()
{
    const QByteArray value = qgetenv("TARVEX_SCALAR_PATHS");
    // Unset and empty both come back empty from qgetenv and mean the widest path, as "0" does;
    // other text, such as "1" or "false", means the plain loops.
    const bool scalar = !value.isEmpty() && value != "0";
    QCOMPARE(int(EcgKernels::path()),
             int(scalar ? EcgKernels::Path::Scalar : EcgKernels::widestPath()));
}

// No expected result is listed: the child works it out from the value, plain loops for 1 and the
// widest path for 0 and empty.
void EcgPathsTest::environmentHoldsAProcessToThePlainLoops_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("set") << QStringLiteral("1");
    QTest::newRow("zero") << QStringLiteral("0");
    QTest::newRow("empty") << QString();
}

void EcgPathsTest::environmentHoldsAProcessToThePlainLoops()
{
    QFETCH(QString, value);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARVEX_SCALAR_PATHS"), value);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Qt Test runs just the functions named on the command line. Without the name the child would
    // run this test too and start children of its own.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("pathFollowsTheEnvironment")});
    QVERIFY(child.waitForFinished(TestWaitGuardMs));
    // An exit code means nothing after a crash, so a normal exit is asked for as well; the merged
    // output shows the child's own failure.
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAll().constData());
}

TARVEX_TEST_MAIN(EcgPathsTest)
#include "tst_ecgpaths.moc"
