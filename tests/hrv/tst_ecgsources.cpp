#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "core/numeric/NumericFunctions.h"
#include "widgets/containers/NoticeBar.h"
#include "hrv/SorvikaCommon.h"
#include "hrv/common/ChannelUnits.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/rr/HrvStatRow.h"
#include "hrv/pages/PageECG.h"
#include "hrv/viewer/ECGViewer.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "hrv/views/RRStatTable.h"
#include "support/EcgRecord.h"
#include "support/HrvExperiment.h"
#include "support/NamedGenerator.h"
#include "support/PythonReference.h"
#include "support/SyntheticEcg.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <memory>

// ECG records as they reach the ECG page: kept in any unit and with either polarity, cut
// short, stopped by the user half way through detection, or holding no ECG at all.
class TestEcgSources : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static std::unique_ptr<Experiment> open(const QString& path)
    {
        return HrvExperiment::detected(path, SorvikaCommon::BPM);
    }

    // Five minutes of a real ambulatory ECG (360 Hz) bundled with Debian's scipy, in
    // microvolts; empty with the reason when it cannot be had.
    static QList<float> realEcg(QString& reason)
    {
        static const char* script = R"(
import json, warnings
warnings.filterwarnings("ignore")
try:
    from scipy.datasets import electrocardiogram
    x = electrocardiogram()
except Exception:
    from scipy.misc import electrocardiogram
    x = electrocardiogram()
print(json.dumps([round(float(v) * 1000.0, 1) for v in x]))
)";
        QJsonValue output;
        QList<float> samples;
        if (!PythonReference::run(QString::fromLatin1(script), QJsonValue(), output, reason))
            return samples;
        for (const QJsonValue& v : output.toArray())
            samples.append(float(v.toDouble()));
        return samples;
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void unitsReadAsMicrovolts_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<double>("microvolts");
        QTest::newRow("uV") << "uV" << 1.0;
        QTest::newRow("micro sign") << QString::fromUtf8("\u00B5V") << 1.0;
        QTest::newRow("Greek mu") << QString::fromUtf8("\u03BCV") << 1.0;
        QTest::newRow("Greek capital mu") << QString::fromUtf8("\u039CV") << 1.0;
        QTest::newRow("upper case") << "UV" << 1.0;
        QTest::newRow("mcV") << "mcV" << 1.0;
        QTest::newRow("Cyrillic") << QString::fromUtf8("мкВ") << 1.0;
        QTest::newRow("mV") << "mV" << 1e3;
        QTest::newRow("mV padded") << "mV      " << 1e3;
        QTest::newRow("MV") << "MV" << 1e3;
        QTest::newRow("Cyrillic mV") << QString::fromUtf8("мВ") << 1e3;
        QTest::newRow("V") << "V" << 1e6;
        QTest::newRow("v") << " v" << 1e6;
        QTest::newRow("nV") << "nV" << 1e-3;
        QTest::newRow("none") << "" << 1.0;
        QTest::newRow("unknown") << "mmHg" << 1.0;
    }
    void unitsReadAsMicrovolts()
    {
        QFETCH(QString, unit);
        QFETCH(double, microvolts);
        QCOMPARE(ChannelUnits::microvoltsPer(unit), microvolts);
    }

    // The detectors' amplitude limits hold in microvolts: the same real ECG kept in uV, mV
    // or V, upright or upside down, gives the same R peaks.
    void realEcgGivesTheSamePeaksInEveryUnit()
    {
        QString reason;
        const QList<float> microvolts = realEcg(reason);
        if (microvolts.isEmpty())
            QSKIP(qPrintable(reason));
        constexpr int Rate = 360;
        const struct
        {
            const char* name;
            QByteArray unit;
            double microvoltsPerUnit;
            float sign;
        } rows[] = {
            {"uV", "uV", 1.0, 1.0f},
            {"uV inverted", "uV", 1.0, -1.0f},
            {"mV", "mV", 1e3, 1.0f},
            {"V", "V", 1e6, 1.0f},
            {"V inverted", "V", 1e6, -1.0f},
            {"mV inverted", "mV", 1e3, -1.0f},
        };
        QList<double> reference;
        for (const auto& row : rows) {
            const QString path = dir.filePath(QString("real-%1.edf").arg(row.name));
            QVERIFY(EcgRecord::writeInUnit(path, multiplyVector(microvolts, row.sign), Rate,
                                           row.unit, row.microvoltsPerUnit));
            auto experiment = open(path);
            const QList<double>& peaks = experiment->rPeaks();
            qInfo("%s: %d R peaks", row.name, int(peaks.size()));
            if (reference.isEmpty()) {
                reference = peaks;
                QVERIFY(reference.size() > 450);
                QVERIFY(RRStatTable::noticeText(experiment.get()).isEmpty());
                continue;
            }
            QCOMPARE(peaks.size(), reference.size());
            for (qsizetype k = 0; k < peaks.size(); ++k)
                QVERIFY2(std::fabs(peaks[k] - reference[k]) <= 1000.0 / Rate + 1e-6,
                         qPrintable(QString("%1: R peak %2 at %3 ms, not %4 ms")
                                        .arg(row.name)
                                        .arg(k)
                                        .arg(peaks[k])
                                        .arg(reference[k])));
        }
    }

    // A signal generator's EEG-like noise or a sine opened as an ECG: whatever R marks the
    // detector puts on it, the indices are said to describe no heart rhythm.
    void signalsOfNoHeartAreCalledUnreliable_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("frequency");
        QTest::newRow("EEG-like noise") << int(GeneratorVirtualDevice::Random) << 10.0;
        QTest::newRow("10 Hz sine") << int(GeneratorVirtualDevice::Sine) << 10.0;
        QTest::newRow("1 Hz sine") << int(GeneratorVirtualDevice::Sine) << 1.0;
        QTest::newRow("double sine") << int(GeneratorVirtualDevice::DoubleSine) << 10.0;
    }
    void signalsOfNoHeartAreCalledUnreliable()
    {
        QFETCH(int, type);
        QFETCH(double, frequency);
        constexpr int Rate = 125;
        NamedGenerator generator("Generator", Rate, {"O1"},
                                 GeneratorVirtualDevice::GeneratorType(type), 250);
        generator.setBaseFreq(frequency);
        const QList<float> samples = generator.nextBlock(300 * Rate).first();
        const QString path = dir.filePath(QString("%1.edf").arg(QTest::currentDataTag()));
        QVERIFY(EcgRecord::write(path, {samples}, Rate));
        auto experiment = open(path);
        const QString notice = RRStatTable::noticeText(experiment.get());
        qInfo("%d R peaks, mean heart rate %.1f: %s", int(experiment->rPeaks().size()),
              double(experiment->windowHeartRate()), qPrintable(notice));
        QVERIFY(!notice.isEmpty());
        if (!experiment->acceptedRR().isEmpty())
            QCOMPARE(experiment->stats().size(), 26);
    }

    // A record cut short is analysed as far as it goes, and the page says so, as the
    // record viewer does; the next file's page has no notice.
    void aRecordCutShortShowsItsNotice()
    {
        SyntheticEcgOptions options = SyntheticEcgOptions::human(250, 70);
        options.duration = 20;
        const QList<float> samples = SyntheticEcg::make(options).samples;
        const QString whole = dir.filePath("whole.edf");
        const QString cut = dir.filePath("cut.edf");
        QVERIFY(EcgRecord::write(whole, {samples}, 250));
        QFile file(whole);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        bytes.chop(150);
        QFile out(cut);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
        out.close();
        QFile::remove(cut + ".settings");
        QFile::remove(whole + ".settings");

        PageECG page(cut);
        page.init();
        page.resize(1200, 800);
        page.show();
        QVERIFY(page.noticeBar()->isVisibleTo(&page));
        QCOMPARE(page.noticeBar()->label()->text(),
                 QString("The recording %1 is cut short: 19 of 20 data records are complete "
                         "and read, the rest is missing.")
                     .arg(cut));
        QVERIFY(page.viewer()->isVisibleTo(&page));

        page.setFile(whole);
        QVERIFY(!page.noticeBar()->isVisibleTo(&page));
        page.setFile(cut);
        QVERIFY(page.noticeBar()->isVisibleTo(&page));
        page.setFile(dir.filePath("gone.edf"));
        QVERIFY(!page.noticeBar()->isVisibleTo(&page));
    }

    // Cancel on the detection's progress leaves no R peaks; the page says that the user
    // stopped it and how to run it again, not that there is no heartbeat.
    void cancelledDetectionSaysHowToRunItAgain()
    {
        // Long enough that the detection is still running when the dialog is answered.
        const QString path = dir.filePath("long.edf");
        QVERIFY(EcgRecord::write(path, {QList<float>(250 * 7200, 0.0f)}, 250));
        bool clicked = false;
        QTimer::singleShot(0, this, [&] {
            for (QWidget* w : QApplication::allWidgets()) {
                if (auto* dialog = qobject_cast<QProgressDialog*>(w)) {
                    if (auto* button = dialog->findChild<QPushButton*>()) {
                        button->click();
                        clicked = true;
                    }
                }
            }
        });
        auto experiment = open(path);
        QVERIFY(clicked);
        QVERIFY(experiment->detectionCancelled());
        QVERIFY(experiment->rPeaks().isEmpty());
        const QString recalc = QCoreApplication::translate("ECGViewer", ECGViewer::RecalculateText);
        QCOMPARE(RRStatTable::noticeText(experiment.get()),
                 QString("R-peak detection was cancelled: press \"%1\" to run it again")
                     .arg(recalc));

        // Peaks set by hand are no cancelled detection.
        experiment->setRPeaks({1000, 1800, 2600});
        experiment->recalculate(SorvikaCommon::BPM);
        QVERIFY(!experiment->detectionCancelled());
        QCOMPARE(RRStatTable::noticeText(experiment.get()), QString());
    }

    // The rate in the notice is written as its language writes numbers. Last: it leaves
    // the interface in Russian.
    void aRateNoticeWritesItsNumberAsItsLanguageDoes_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("other");
        QTest::newRow("English") << "en-US" << "26.4" << "26,4";
        QTest::newRow("Russian") << "ru-RU" << "26,4" << "26.4";
    }
    void aRateNoticeWritesItsNumberAsItsLanguageDoes()
    {
        QFETCH(QString, language);
        QFETCH(QString, rate);
        QFETCH(QString, other);
        QCOMPARE(LanguageContext::setLanguage(language), language);
        const QString path = dir.filePath("slow.edf");
        QVERIFY(EcgRecord::write(path, {QList<float>(250 * 20, 0.0f)}, 250));
        auto experiment = open(path);
        // Beats 2.273 s apart, too slow for a human heart.
        QList<double> peaks;
        for (int i = 0; i < 200; ++i)
            peaks << 500.0 + 2273.0 * i;
        experiment->setRPeaks(peaks);
        experiment->recalculate(SorvikaCommon::BPM);
        const QString notice = RRStatTable::noticeText(experiment.get());
        QVERIFY2(notice.contains(rate) && !notice.contains(other), qPrintable(notice));
        // The table under it writes its numbers so too, and the notice spells the unit as
        // the table does.
        const QRegularExpression wrongSign(QStringLiteral("\\d")
                                           + QRegularExpression::escape(other.mid(2, 1))
                                           + QStringLiteral("\\d"));
        bool decimals = false;
        for (const HrvStatRow& row : experiment->stats()) {
            const QString text = row.valueText(1);
            QVERIFY2(!wrongSign.match(text).hasMatch(), qPrintable(row.name + " " + text));
            decimals = decimals || text.contains(rate.mid(2, 1));
        }
        QVERIFY(decimals);
        const QString unit = SorvikaCommon::dimensionText(SorvikaCommon::BPM);
        QVERIFY2(notice.contains(unit), qPrintable(notice + " / " + unit));
    }
};

TARVEX_TEST_MAIN(TestEcgSources)
#include "tst_ecgsources.moc"
