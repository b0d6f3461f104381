#include "support/TestMain.h"

#include "core/language/LanguageContext.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/MultiECGViewer.h"
#include "support/DesktopOpens.h"
#include "support/HrvExperiment.h"
#include "support/MessageBoxCatcher.h"
#include "support/XlsxReadBack.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QString Bom = QString::fromUtf8("\xEF\xBB\xBF");

// The band block of a CSV export for the Human bands, as an English user reads it.
const QString HumanBands = QStringLiteral(
    "\r\n"
    "[VLFmin];0.003;Hz;[VLFmax];0.04;Hz;Very low frequency range\r\n"
    "[LFmin];0.04;Hz;[LFmax];0.15;Hz;Low frequency range\r\n"
    "[HFmin];0.15;Hz;[HFmax];0.4;Hz;High frequency range\r\n"
    "[UHFmin];0.4;Hz;[UHFmax];10;Hz;Ultra high frequency range\r\n"
    "[TPmin];0.003;Hz;[TPmax];0.4;Hz;Observed spectrum frequency range (for SF)\r\n"
    "\r\n\r\n");

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The RR exports of the shown records: file names and types, the CSV text with its band and
// index definitions, the workbook with its summary, segment and definition sheets (read back
// by openpyxl), the sheet of all intervals, and what is reported when something cannot be
// exported.
class TestRRIntervalExports : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString twoSegments;
    QString oneSegment;
    QString target;
    QList<HrvFileDialog::Request> requests;

    void chooseInto(const QString& path)
    {
        target = path;
        requests.clear();
        HrvFileDialog::setChooser([this](HrvFileDialog::Request& request) {
            requests << request;
            return target;
        });
    }

    static QString definitions(const Experiment* experiment)
    {
        QString text;
        for (const HrvStatRow& row : experiment->stats())
            text += row.name + ";" + row.description + "\r\n";
        return text + "\r\n";
    }

    QJsonObject readBack(const QString& path)
    {
        QJsonObject workbook;
        QString reason;
        if (!XlsxReadBack::read(path, workbook, reason))
            qWarning() << reason;
        return workbook;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        LanguageContext::setLanguage("en-US");
        QVERIFY(QDir(dir.path()).mkpath("R/2024"));
        QVERIFY(QDir(dir.path()).mkpath("S"));
        twoSegments = dir.filePath("R/2024/a.edf");
        auto a = HrvExperiment::recorded(twoSegments, HrvExperiment::intervals(500, 800, 40));
        a->addSegment();
        a->setCurrentSegment(1);
        a->setSegmentOffset(150);
        oneSegment = dir.filePath("S/b.edf");
        QVERIFY(HrvExperiment::recorded(oneSegment, HrvExperiment::intervals(350, 700, 30)));
    }

    void cleanup() { HrvFileDialog::setChooser({}); }

    void theProposalNamesTheRecords_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("filters");
        const QString spreadsheet = "Spreadsheet (*.xlsx)";
        const QString both = spreadsheet + ";;CSV (*.csv)";
        QTest::newRow("one record") << QStringList{"S/b.edf"} << false << "S/b-RR" << both;
        QTest::newRow("two records") << QStringList{"R/2024/a.edf", "S/b.edf"} << false
                                     << "R/2024/a-b-RR" << both;
        QTest::newRow("all intervals") << QStringList{"R/2024/a.edf", "S/b.edf"} << true
                                       << "R/2024/a-b-RR-ALL" << spreadsheet;
    }

    void theProposalNamesTheRecords()
    {
        QFETCH(QStringList, entries);
        QFETCH(bool, all);
        QFETCH(QString, proposed);
        QFETCH(QString, filters);
        MultiECGViewer viewer;
        QStringList paths;
        for (const QString& entry : entries)
            paths << dir.filePath(entry);
        viewer.setFiles(paths);
        QSignalSpy remembered(&viewer, &MultiECGViewer::updateLastExportFormat);
        chooseInto(QString());
        DesktopOpens opens;
        all ? viewer.exportAllRR() : viewer.exportRR();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].path, dir.filePath(proposed));
        QCOMPARE(requests[0].caption, QString("Save RR-intervals"));
        QCOMPARE(requests[0].filter, filters);
        // A cancelled dialog still remembers the filter, and writes nothing.
        QCOMPARE(remembered.count(), 1);
        QCOMPARE(remembered[0][0].toString(), QString("Spreadsheet (*.xlsx)"));
        QVERIFY(opens.paths.isEmpty());
    }

    void theRememberedFilterIsPreselected()
    {
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        QString stored = "CSV (*.csv)";
        connect(&viewer, &MultiECGViewer::pickExportFormat,
                [&stored](QString& format) { format = stored; });
        connect(&viewer, &MultiECGViewer::updateLastExportFormat,
                [&stored](QString format) { stored = format; });
        chooseInto(QString());
        viewer.exportRR();
        QCOMPARE(requests[0].selectedFilter, QString("CSV (*.csv)"));
        // The preset "XLSX" is no filter's text: the first filter stays.
        stored = "XLSX";
        viewer.exportRR();
        QCOMPARE(requests[1].selectedFilter, QString("Spreadsheet (*.xlsx)"));
        QCOMPARE(stored, QString("Spreadsheet (*.xlsx)"));
    }

    void oneSegmentAsCsvIsItsTextThenTheDefinitions()
    {
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        const QString path = dir.filePath("one.csv");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        Experiment* experiment = viewer.experiments().first();
        const QString text = QString::fromUtf8(contents(path));
        QCOMPARE(text, Bom + experiment->toCsvText(";", "\r\n") + "\r\n" + HumanBands
                           + definitions(experiment));
        QCOMPARE(opens.paths, QStringList{path});
    }

    void theNameDecidesTheFormat_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("CSV in capitals") << "report.CSV" << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("any other name") << "report.txt" << QByteArray("PK");
    }

    void theNameDecidesTheFormat()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, start);
        MultiECGViewer viewer;
        viewer.setFiles({oneSegment});
        chooseInto(dir.filePath(name));
        DesktopOpens opens;
        viewer.exportRR();
        QVERIFY(contents(dir.filePath(name)).startsWith(start));
    }

    void severalSegmentsAsCsvStartWithTheSummary()
    {
        MultiECGViewer viewer;
        viewer.setFiles({twoSegments + " [S0]", twoSegments + " [S1]", oneSegment});
        const QString path = dir.filePath("several.csv");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        const QString text = QString::fromUtf8(contents(path));
        QVERIFY(text.startsWith(Bom + "Overall\r\n;HR;"));
        // The definitions follow the summary once, then come the three segments.
        QCOMPARE(text.count("[VLFmin];0.003;Hz;"), 1);
        QVERIFY(text.indexOf("[VLFmin]") < text.indexOf("a S1"));
        QVERIFY(text.indexOf("a S1") < text.indexOf("a S2"));
        QVERIFY(text.indexOf("a S2") < text.indexOf("\r\nb\r\n"));
    }

    void twoSegmentsMakeAWorkbookWithSummaryAndDefinitions()
    {
        MultiECGViewer viewer;
        SorvikaCommon::ExportListNameFormat format = SorvikaCommon::ExportListNameFormat(
            HrvOptions::ExportList_Filename);
        connect(&viewer, &MultiECGViewer::pickListNameExportFormat,
                [&format](SorvikaCommon::ExportListNameFormat& value) { value = format; });
        viewer.setFiles({twoSegments + " [S0]", twoSegments + " [S1]"});
        const QString path = dir.filePath("two.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportRR();
        QCOMPARE(opens.paths, QStringList{path});
        const QJsonObject workbook = readBack(path);
        if (workbook.isEmpty())
            QSKIP("openpyxl is not available");
        QStringList names;
        for (const QJsonValue& sheet : workbook["sheets"].toArray())
            names << sheet["name"].toString();
        QCOMPARE(names, (QStringList{"Overall", "a| S1", "a| S2", "Definitions"}));
        QCOMPARE(workbook["active"].toString(), QString("Overall"));

        const auto cell = [&](const QString& sheet, const QString& address) {
            return XlsxReadBack::cell(workbook, sheet, address)["value"].toVariant();
        };
        // Two data rows and four of statistics: the bands start three rows below.
        QCOMPARE(cell("Overall", "A7").toString(), QString("σ"));
        QCOMPARE(cell("Overall", "A9").toString(), QString("[VLFmin]"));
        QCOMPARE(cell("Overall", "B9").toDouble(), 0.003);
        QCOMPARE(cell("Overall", "C10").toString(), QString("Hz"));
        for (const QString& sheet : {QString("a| S1"), QString("a| S2")}) {
            QCOMPARE(cell(sheet, "D34").toString(), QString("[VLFmin]"));
            QCOMPARE(cell(sheet, "E34").toDouble(), 0.003);
            QCOMPARE(cell(sheet, "F34").toString(), QString("Hz"));
            QCOMPARE(cell(sheet, "D43").toString(), QString("[TPmax]"));
            QCOMPARE(cell(sheet, "E43").toDouble(), 0.4);
        }
        const Experiment* experiment = viewer.experiments().first();
        const int indices = int(experiment->stats().size());
        QCOMPARE(cell("Definitions", "A1").toString(), experiment->stats().first().name);
        QCOMPARE(cell("Definitions", "B1").toString(), experiment->stats().first().description);
        const QString firstBand = "A" + QString::number(indices + 1);
        QCOMPARE(cell("Definitions", firstBand).toString(), QString("[VLFmin], [VLFmax]"));
        QCOMPARE(cell("Definitions", "B" + QString::number(indices + 1)).toString(),
                 QString("Very low frequency range"));
    }

    void allIntervalsOfEverySelectedSegment()
    {
        MultiECGViewer viewer;
        viewer.setFiles({twoSegments + " [S1]", oneSegment});
        const QString path = dir.filePath("all.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        viewer.exportAllRR();
        const QJsonObject workbook = readBack(path);
        if (workbook.isEmpty())
            QSKIP("openpyxl is not available");
        const QJsonObject data = XlsxReadBack::sheet(workbook, "Data");
        int last = 0;
        for (const QString& address : data["cells"].toObject().keys())
            last = std::max(last, address.mid(1).toInt());
        const int intervals = int(viewer.experiments()[0]->rawRR().size()
                                  + viewer.experiments()[1]->rawRR().size());
        QCOMPARE(last, 1 + intervals);
    }

    void whatCannotBeExportedIsNamed()
    {
        MultiECGViewer viewer;
        const QString missing = dir.filePath("S/missing.edf");
        auto* gone = new Experiment(missing, false);
        gone->reload();
        auto* present = new Experiment(oneSegment, false);
        present->reload();
        viewer.setExperiments({gone, present}, {});
        const QString path = dir.filePath("partly.xlsx");
        chooseInto(path);
        DesktopOpens opens;
        MessageBoxCatcher catcher;
        viewer.exportRR();
        QCOMPARE(catcher.shown.size(), 1);
        QCOMPARE(catcher.shown[0].text, "Something wrong with:\n\"" + missing + "\"");
        QCOMPARE(catcher.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(opens.paths, QStringList{path});

        // A file that cannot be written is said so and not opened.
        for (const QString& name : {QString("no/such/folder/x.xlsx"),
                                    QString("no/such/folder/x.csv")}) {
            catcher.shown.clear();
            opens.paths.clear();
            chooseInto(dir.filePath(name));
            viewer.setFiles({oneSegment});
            viewer.exportRR();
            QCOMPARE(catcher.shown.size(), 1);
            QCOMPARE(catcher.shown[0].text, "Cannot save file '" + dir.filePath(name) + "'");
            QVERIFY(opens.paths.isEmpty());
        }
    }
};

TARVEX_TEST_MAIN(TestRRIntervalExports)
#include "tst_rrintervalexports.moc"
