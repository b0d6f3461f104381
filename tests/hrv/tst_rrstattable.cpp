#include "support/TestMain.h"

#include "hrv/common/HrvFileDialog.h"
#include "hrv/views/RRStatTable.h"
#include "support/HrvExperiment.h"
#include "support/PdfText.h"
#include "support/WidgetGrab.h"
#include "support/WidgetThemes.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPrinter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTranslator>

// The table of HRV indices and its cell of the report.
class TestRRStatTable : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static QImage report(RRStatTable& table)
    {
        QImage page(794, 1123, QImage::Format_ARGB32);
        page.fill(Qt::transparent);
        QPainter painter(&page);
        table.renderToReport(&painter);
        return page;
    }

    // The table's report cell alone on a PDF page, read back as text with its lines joined.
    QString reportText(RRStatTable& table)
    {
        const QString pdf = dir.filePath(QString("report-%1.pdf").arg(QTest::currentDataTag()));
        {
            QPrinter printer(QPrinter::PrinterResolution);
            HrvFileDialog::preparePdf(printer, pdf, QPageLayout::Portrait);
            printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            printer.setFullPage(true);
            QPainter painter(&printer);
            table.renderToReport(&painter);
        }
        return PdfText::text(pdf).simplified();
    }

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void rowsComeFromTheIndexComputation()
    {
        auto experiment = HrvExperiment::make(dir.filePath("rows.edf"),
                                              HrvExperiment::intervals(100, 800, 30));
        RRStatTable view;
        QCOMPARE(view.width(), 200);
        QCOMPARE(view.table()->objectName(), QString("transparentTable"));
        view.setData(experiment.get());
        const QList<HrvStatRow>& rows = experiment->stats();
        QTableWidget* table = view.table();
        QCOMPARE(table->rowCount(), rows.size());
        QCOMPARE(table->columnCount(), 3);
        QVERIFY(rows.size() > 20);
        for (int i : {0, 8, int(rows.size()) - 1}) {
            QCOMPARE(table->item(i, 0)->text(), rows[i].name);
            QCOMPARE(table->item(i, 1)->text(), rows[i].valueText(1));
            QCOMPARE(table->item(i, 2)->text(), rows[i].unit);
            QCOMPARE(table->item(i, 1)->toolTip(), rows[i].description);
            QVERIFY(!(table->item(i, 0)->flags() & Qt::ItemIsEditable));
            QCOMPARE(table->item(i, 1)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        }
        QVERIFY(table->horizontalHeader()->isHidden());
        QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

        view.setData(nullptr);
        QCOMPARE(view.table()->rowCount(), 0);
    }

    void everyCellShowsWholly_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << QString();
        QTest::newRow("ru") << QStringLiteral("Tarvex_ru-RU.qm");
    }

    void everyCellShowsWholly()
    {
        // The names and units of a real index list fit their columns in a view of the
        // fixed width, in either language: nothing ends in an ellipsis.
        QFETCH(QString, language);
        QTranslator translator;
        if (!language.isEmpty()) {
            QVERIFY(translator.load(QCoreApplication::applicationDirPath()
                                    + QStringLiteral("/../../resources/translations/") + language));
            QCoreApplication::installTranslator(&translator);
        }
        auto experiment = HrvExperiment::make(dir.filePath("fit.edf"),
                                              HrvExperiment::intervals(300, 800, 30));
        RRStatTable view;
        // The size of the application's own font, where the columns got tight.
        view.setStyleSheet(QStringLiteral("QTableWidget { font-size: 15px; }"));
        view.resize(200, 500);
        view.setData(experiment.get());
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTableWidget* table = view.table();
        QTest::qWait(50);
        // A cell narrower than its delegate asks for shows its text elided.
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.font = table->font();
        option.fontMetrics = QFontMetrics(option.font);
        QStringList cut;
        for (int row = 0; row < table->rowCount(); ++row) {
            for (int column = 0; column < 3; ++column) {
                const QModelIndex index = table->model()->index(row, column);
                const int need = table->itemDelegate()->sizeHint(option, index).width();
                const int room = table->visualRect(index).width();
                if (need > room)
                    cut << QStringLiteral("%1 (%2 px in %3)")
                               .arg(table->item(row, column)->text())
                               .arg(need)
                               .arg(room);
            }
        }
        WidgetGrab::grab(view, QStringLiteral("rrstattable-fit-") + QTest::currentDataTag());
        QCoreApplication::removeTranslator(&translator);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

    void rebuildsOncePerSignalAfterTheEmitterReturns()
    {
        auto experiment = HrvExperiment::make(dir.filePath("queued.edf"),
                                              HrvExperiment::intervals(400, 800, 30));
        RRStatTable view;
        view.setData(experiment.get());
        // A rebuilt cell may reuse the freed address, so the old one is told by a mark.
        const int oldCell = Qt::UserRole + 7;
        view.table()->item(0, 1)->setData(oldCell, true);
        experiment->setSegmentOffset(100);
        // Not yet: the rebuild is queued.
        QVERIFY(view.table()->item(0, 1)->data(oldCell).toBool());
        QCoreApplication::processEvents();
        QVERIFY(!view.table()->item(0, 1)->data(oldCell).toBool());
        QCOMPARE(view.table()->item(0, 1)->text(), experiment->stats()[0].valueText(1));
        // Each rebuild renews the connections rather than adding to them.
        QCOMPARE(view.experimentConnections().getConnections().size(), 2);

        // A queued rebuild for an experiment that is gone does nothing.
        experiment->calculateStats();
        view.setData(nullptr);
        experiment.reset();
        QCoreApplication::processEvents();
        QCOMPARE(view.table()->rowCount(), 0);
    }

    // Indices computed from no beats, or from intervals mostly refused, are said to be no
    // results beside the table and in the report; they stay listed.
    void unreliableIntervalsAreSaidSo_data()
    {
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<QString>("notice");
        QTest::newRow("regular rhythm") << HrvExperiment::intervals(100, 800, 30) << QString();
        QTest::newRow("no beats") << QList<int>{} << "No heartbeats found";
        QTest::newRow("two of seven accepted")
            << QList<int>{200, 1000, 3000, 200, 3000, 1000, 5000}
            << "Unreliable: 2 of 7 intervals accepted";
        QTest::newRow("half accepted") << QList<int>{1000, 1000, 200, 5000} << QString();
    }
    void unreliableIntervalsAreSaidSo()
    {
        QFETCH(QList<int>, intervals);
        QFETCH(QString, notice);
        auto experiment = HrvExperiment::make(
            dir.filePath(QString("notice-%1.edf").arg(QTest::currentDataTag())), intervals);
        RRStatTable view;
        view.setData(experiment.get());
        QCOMPARE(view.noticeLabel()->text(), notice);
        QCOMPARE(view.noticeLabel()->isVisibleTo(&view), !notice.isEmpty());
        QCOMPARE(view.table()->rowCount(), experiment->stats().size());
        const QImage page = report(view);
        // The notice stands in the strip above the report table (from y = 300).
        QCOMPARE(WidgetGrab::containsColor(page, QRect(40, 281, 224, 18), Qt::black, 40),
                 !notice.isEmpty());
        view.setData(nullptr);
        QVERIFY(view.noticeLabel()->isHidden());
    }

    // Regular R marks at a rate no heart of the subject kind beats at (noise, an EEG read as
    // an ECG) are no heart rhythm either; the indices stay listed.
    void heartRatesOutsideTheSubjectsAreSaidSo_data()
    {
        QTest::addColumn<QList<int>>("intervals");
        QTest::addColumn<int>("subject");
        QTest::addColumn<QString>("notice");
        const int human = SorvikaCommon::Human;
        const int rodent = SorvikaCommon::Rodent;
        QTest::newRow("human at rest") << HrvExperiment::intervals(100, 800, 30) << human
                                       << QString();
        QTest::newRow("human 27.1 bpm") << QList<int>(100, 2214) << human
                                        << "Unreliable: mean heart rate 27.1 bpm, outside 30 "
                                           "to 240 bpm";
        QTest::newRow("human 18.3 bpm") << QList<int>(100, 3280) << human
                                        << "Unreliable: mean heart rate 18.3 bpm, outside 30 "
                                           "to 240 bpm";
        QTest::newRow("human at 30 bpm") << QList<int>(100, 2000) << human << QString();
        QTest::newRow("human at 240 bpm") << QList<int>(100, 250) << human << QString();
        QTest::newRow("human 300 bpm") << QList<int>(100, 200) << human
                                       << "Unreliable: mean heart rate 300 bpm, outside 30 to "
                                          "240 bpm";
        QTest::newRow("rodent 400 bpm") << QList<int>(100, 150) << rodent << QString();
        QTest::newRow("rodent 60 bpm") << QList<int>(100, 1000) << rodent
                                       << "Unreliable: mean heart rate 60 bpm, outside 120 to "
                                          "960 bpm";
        QTest::newRow("rodent 1200 bpm") << QList<int>(100, 50) << rodent
                                         << "Unreliable: mean heart rate 1200 bpm, outside 120 "
                                            "to 960 bpm";
    }
    void heartRatesOutsideTheSubjectsAreSaidSo()
    {
        QFETCH(QList<int>, intervals);
        QFETCH(int, subject);
        QFETCH(QString, notice);
        auto experiment = HrvExperiment::make(
            dir.filePath(QString("rate-%1.edf").arg(QTest::currentDataTag())), intervals);
        experiment->setECGTemplate(SorvikaCommon::ECGProcessingTemplate(subject));
        experiment->recalculate(SorvikaCommon::BPM);
        RRStatTable view;
        view.setData(experiment.get());
        QCOMPARE(view.noticeLabel()->text(), notice);
        QCOMPARE(view.noticeLabel()->isVisibleTo(&view), !notice.isEmpty());
        QCOMPARE(view.table()->rowCount(), 26);
        const QImage page = report(view);
        QCOMPARE(WidgetGrab::containsColor(page, QRect(40, 281, 224, 18), Qt::black, 40),
                 !notice.isEmpty());
        // The report keeps the reason whole, in as many lines as it takes, and the table
        // below them: its lines beside the notice would break its words apart.
        const QString text = reportText(view);
        const qsizetype at = notice.isEmpty() ? 0 : text.indexOf(notice);
        QVERIFY2(at >= 0, qPrintable(text));
        QVERIFY(text.indexOf(experiment->stats().first().name) >= at);
    }

    void emptyIndicesLeaveTheFrameOfTheReportTable()
    {
        auto experiment = HrvExperiment::make(dir.filePath("empty.edf"), {});
        RRStatTable view;
        view.setData(experiment.get());
        QCOMPARE(view.table()->rowCount(), 0);
        const QImage page = report(view);
        // Outer rectangle from (40, 300) and the separators at c/3 and 2c/3 (c = 224).
        const QColor gray(Qt::gray);
        QVERIFY(WidgetGrab::containsColor(page, QRect(40, 300, 1, 20), gray));
        QVERIFY(WidgetGrab::containsColor(page, QRect(40 + 74, 400, 1, 1), gray));
        QVERIFY(WidgetGrab::containsColor(page, QRect(40 + 148, 400, 1, 1), gray));
        // No text in the table; only the notice that no beats were found stands above it.
        QVERIFY(!WidgetGrab::containsColor(page, QRect(0, 300, page.width(), 823), Qt::black, 60));
        QVERIFY(!WidgetGrab::containsColor(page, QRect(0, 0, page.width(), 280), Qt::black, 60));
    }

    void reportTableIsBlackInAnyTheme()
    {
        WidgetThemes::select("dark");
        auto experiment = HrvExperiment::make(dir.filePath("dark.edf"),
                                              HrvExperiment::intervals(100, 800, 30));
        RRStatTable view;
        view.setData(experiment.get());
        const QImage page = report(view);
        page.save(WidgetGrab::path("rrstattable-report"));
        QVERIFY(WidgetGrab::containsColor(page, QRect(40, 300, 224, 782), Qt::black, 40));
        QVERIFY(!WidgetGrab::containsColor(page, QRect(40, 300, 224, 782), Qt::white, 0));
        WidgetThemes::select("light");
    }
};

TARVEX_TEST_MAIN(TestRRStatTable)
#include "tst_rrstattable.moc"
