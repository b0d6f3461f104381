/*
 * Shows a set of heart-rhythm records as one of three pages in a stack: an empty label, the full
 * viewer for exactly one segment, or a summary table with a row per chosen segment. Files enter
 * through setFiles, which parses, loads and calculates them and hands the result to
 * setExperiments, where the page is chosen. This widget owns the experiments in its list and
 * deletes them, so the single viewer has to be detached from its experiment before that happens.
 * Settings are reached only through signals, some of which carry a reference that the receiver
 * fills in.
 */
#include "hrv/viewer/MultiECGViewer.h"

#include "core/numeric/NumericFunctions.h"
#include "core/text/TextHelper.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/rr/RRSeries.h"
#include "hrv/viewer/ECGViewer.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

const QString RecordSuffix = QStringLiteral(".edf");
const QString SegmentMark = QStringLiteral("[S");
constexpr Qt::Alignment CellAlignment = Qt::AlignRight | Qt::AlignVCenter;
constexpr int MinimumColumnWidth = 50;
constexpr int ColumnPadding = 8;

// The band powers show whole numbers, every other index two decimals; small values keep
// two significant digits.
QString valueText(const QString& key, double value)
{
    // Only these four keys get zero decimals; a NaN or infinite value is shown as 0.
    static const QStringList powers{QStringLiteral("TP"), QStringLiteral("VLF"),
                                    QStringLiteral("LF"), QStringLiteral("HF")};
    if (!std::isfinite(value))
        value = 0;
    return HrvStatRow::numberText(value, powers.contains(key) ? 0 : 2);
}

QString recordName(const Experiment* experiment)
{
    // completeBaseName drops only the last suffix, so an inner one is removed separately:
    // "run.edf.gz" becomes "run.edf" and then "run".
    return QFileInfo(experiment->recordPath()).completeBaseName().remove(RecordSuffix);
}

QTableWidgetItem* cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(CellAlignment);
    // The cell can still be selected, but not edited, since the table only displays results. It
    // has no owner until setItem hands it to the table.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

MultiECGViewer::MultiECGViewer(ECGViewer* viewer, QWidget* parent)
    : QWidget(parent), single(viewer)
{
    buildUi();
}

MultiECGViewer::MultiECGViewer(QWidget* parent) : QWidget(parent)
{
    buildUi();
}

MultiECGViewer::~MultiECGViewer()
{
    // Runs while the child widgets still exist, because QWidget's own destructor deletes them
    // later; clear() needs the single viewer alive.
    clear();
}

void MultiECGViewer::buildUi()
{
    // A viewer passed to the constructor is used as it is, otherwise one is created here. Either
    // way adding it to the stack below makes the stack its parent, so it is destroyed along with
    // this widget.
    if (!single)
        single = new ECGViewer();
    single->setHeaderOverlay(false);
    connect(single, &ECGViewer::exportRRaction, this, &MultiECGViewer::exportRR);
    connect(single, &ECGViewer::exportAllRRaction, this, &MultiECGViewer::exportAllRR);
    // The viewer reports only the new text. The record path is added here so that receivers know
    // which record it belongs to, and nothing is sent on when no experiment is shown.
    connect(single, &ECGViewer::patientNameChanged, this, [this](QString name) {
        if (Experiment* experiment = single->experiment())
            emit patientNameChanged(experiment->recordPath(), name);
    });
    connect(single, &ECGViewer::patientCommentChanged, this, [this](QString comment) {
        if (Experiment* experiment = single->experiment())
            emit patientCommentChanged(experiment->recordPath(), comment);
    });

    empty = new QLabel();
    empty->setAlignment(Qt::AlignCenter);
    table = new QTableWidget();
    // The button brings its own menu, and the connection below relies on the RR export being the
    // first action in it.
    summaryExport = ECGViewer::createExportButton();
    // "All RR intervals to Excel" is offered by the single viewer only.
    connect(summaryExport->menu()->actions().at(0), &QAction::triggered, this,
            &MultiECGViewer::exportRR);
    summary = new QWidget();
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->addWidget(table, 100);
    summaryLayout->addWidget(summaryExport, 0, Qt::AlignRight);

    stack = new QStackedWidget();
    stack->addWidget(empty);
    stack->addWidget(single);
    stack->addWidget(summary);
    stack->setCurrentWidget(empty);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack);
}

SorvikaCommon::DimensionRR MultiECGViewer::pickedDimension()
{
    // A receiver overwrites this value through the reference while emit runs, so the answer is
    // ready when emit returns. With no settings connected, BPM stays in force.
    SorvikaCommon::DimensionRR dimension = SorvikaCommon::BPM;
    emit pickDimension(dimension);
    return dimension;
}

void MultiECGViewer::connectSettings(AbstractGridStudioSettings* settings)
{
    if (!settings)
        return;
    // The settings object is the context of these lambdas, so Qt drops the connections when it is
    // destroyed and the captured pointer is not used afterwards.
    connect(this, &MultiECGViewer::pickDimension, settings,
            [settings](SorvikaCommon::DimensionRR& value) { value = settings->getDimensionRR(); });
    connect(this, &MultiECGViewer::pickListNameExportFormat, settings,
            [settings](SorvikaCommon::ExportListNameFormat& value) {
                value = settings->getExportFormatListName();
            });
    connect(this, &MultiECGViewer::updateLastExportFormat, settings,
            [settings](QString format) { settings->setExportRRFormat(format); });
    connect(this, &MultiECGViewer::pickExportFormat, settings,
            [settings](QString& format) { format = settings->getExportRRFormat(); });
    single->connectSettings(settings);
}

void MultiECGViewer::clear()
{
    single->setExperiment(nullptr);
    // The members are emptied before the experiments are deleted, so neither list nor selected
    // holds a dangling pointer at any moment.
    const QList<Experiment*> owned = list;
    list.clear();
    selected.clear();
    qDeleteAll(owned);
}

void MultiECGViewer::setFiles(QStringList entries)
{
    clear();
    const SorvikaCommon::DimensionRR dimension = pickedDimension();
    QList<Experiment*> experiments;
    Selection selection;
    QMap<QString, Experiment*> byPath;
    for (const QString& entry : std::as_const(entries)) {
        // An entry is a path, optionally followed by a zero-based segment mark. "a.edf [S2]"
        // splits into "a.edf " and "2]", giving path "a.edf" and segment 2. Without a mark, or
        // with a number that does not parse, the segment is 0.
        QString path = entry;
        int segment = 0;
        if (entry.contains(SegmentMark)) {
            const QStringList parts = entry.split(SegmentMark);
            path = parts[0].trimmed();
            segment = parts[1].trimmed().remove(QLatin1Char(']')).toInt();
        }
        // Several entries may name segments of the same record; it is loaded once and the later
        // entries only add to its selection.
        Experiment* experiment = byPath.value(path);
        if (!experiment) {
            experiment = new Experiment(path, false);
            experiment->reload();
            experiment->recalculate(dimension);
            experiments.append(experiment);
            byPath.insert(path, experiment);
        }
        QList<int>& segments = selection[experiment];
        // A repeated entry must not count twice, because the number of segments decides between
        // the single viewer and the table.
        if (!segments.contains(segment))
            segments.append(segment);
    }
    setExperiments(experiments, selection);
}

void MultiECGViewer::setExperiments(QList<Experiment*> experiments, Selection selection)
{
    // Detached first, as the loop below may delete the experiment on display.
    single->setExperiment(nullptr);
    // Experiments handed over again stay; the others go.
    for (Experiment* previous : std::as_const(list)) {
        if (!experiments.contains(previous))
            delete previous;
    }
    list = experiments;
    selected = selection;
    int count = 0;
    for (Experiment* experiment : std::as_const(list)) {
        // An experiment without a selection gets all its segments. One record with four segments
        // and no selection therefore counts 4 and opens the table, while a selection of just
        // segment 2 counts 1 and opens the single viewer.
        QList<int>& segments = selected[experiment];
        if (segments.isEmpty())
            segments = experiment->segmentIndices();
        count += int(segments.size());
    }
    table->clear();
    table->setRowCount(0);
    table->setColumnCount(0);

    if (list.isEmpty()) {
        stack->setCurrentWidget(empty);
        return;
    }
    if (list.size() > 1 || count > 1) {
        stack->setCurrentWidget(summary);
        buildSummaryTable();
        return;
    }
    stack->setCurrentWidget(single);
    const SorvikaCommon::DimensionRR dimension = pickedDimension();
    Experiment* experiment = list.first();
    // Autosave is switched on only here, where one record is open for work; the table branch does
    // not do it.
    experiment->setAutoSave(true);
    // An experiment without segments (its record did not open) has only the window from 0.
    experiment->setCurrentSegment(selected.value(experiment).value(0, 0));
    // The results depend on the current segment, so the order is segment, recalculation, then
    // display; setExperiment expects an experiment that is already calculated.
    experiment->recalculate(dimension);
    single->setExperiment(experiment);
}

void MultiECGViewer::buildSummaryTable()
{
    struct Row
    {
        QString label;
        QString time;
        QString name;
        QString comment;
        // Keyed by index name, so a row may lack an index that other rows have.
        QMap<QString, double> values;
    };
    const SorvikaCommon::DimensionRR dimension = pickedDimension();
    QList<Row> rows;
    QStringList keys;
    QStringList tips;
    for (Experiment* experiment : std::as_const(list)) {
        const QString name = recordName(experiment);
        const QList<int> chosen = selected.value(experiment);
        const int n = int(experiment->segments().size());
        // Walking the record's own segments puts rows in record order whatever the order of
        // selection, and drops selected numbers that the record does not have.
        for (int i = 0; i < n; ++i) {
            if (!chosen.contains(i))
                continue;
            Row row;
            // The segment number is shown from 1 and only when the record has several: segment 1
            // of three reads "name [О2]".
            row.label = n < 2 ? name
                              : name + QStringLiteral(" [")
                                    + QCoreApplication::translate("Experiment", "О")
                                    + QString::number(i + 1) + QLatin1Char(']');
            row.name = experiment->getPatientName();
            row.comment = experiment->getPatientComment();
            // The experiment itself is moved from segment to segment, so its results must be
            // copied into the row before the next pass. Afterwards it stays on its last chosen
            // segment.
            experiment->setCurrentSegment(i);
            const int start = experiment->segmentStart();
            row.time = TextHelper::TimeToText(experiment->rPeakSeconds(start), false)
                       + QStringLiteral(" - ")
                       + TextHelper::TimeToText(
                           experiment->rPeakSeconds(start + RRSeries::WindowLength), false);
            experiment->recalculate(dimension);
            for (const HrvStatRow& stat : experiment->stats()) {
                // Columns are the union of the index names over all rows, in order of first
                // appearance. keys and tips grow together and share their positions.
                if (!keys.contains(stat.name)) {
                    keys.append(stat.name);
                    tips.append(stat.description);
                }
                row.values.insert(stat.name, double(stat.value));
            }
            rows.append(row);
        }
    }

    const QStringList textColumns{QCoreApplication::translate("Generic", "Time"),
                                  QCoreApplication::translate("Generic", "PatientName"),
                                  QCoreApplication::translate("Generic", "PatientComment")};
    const int indexColumns = int(keys.size());
    const int dataRows = int(rows.size());
    table->clear();
    // The four extra rows are a blank separator, mean, dispersion and standard deviation. With 3
    // data rows they are rows 3, 4, 5 and 6.
    table->setRowCount(dataRows + 4);
    table->setColumnCount(indexColumns + int(textColumns.size()));
    for (int c = 0; c < table->columnCount(); ++c) {
        const bool index = c < indexColumns;
        // Index columns come first and the three text columns follow: with 10 indices, column 11
        // takes textColumns[1].
        auto* header = new QTableWidgetItem(index ? keys[c] : textColumns[c - indexColumns]);
        header->setToolTip(index ? tips[c] : QString());
        table->setHorizontalHeaderItem(c, header);
    }
    for (int r = 0; r < dataRows; ++r)
        table->setVerticalHeaderItem(r, new QTableWidgetItem(rows[r].label));
    const QStringList statistics{QStringLiteral(" "), QStringLiteral("M"), QStringLiteral("D"),
                                 QStringLiteral("σ")};
    const QStringList statisticTips{QString(), tr("Mean (average)"), tr("Dispersion"),
                                    tr("Standard deviation")};
    for (int s = 0; s < statistics.size(); ++s) {
        auto* header = new QTableWidgetItem(statistics[s]);
        if (s > 0) {
            header->setTextAlignment(CellAlignment);
            header->setToolTip(statisticTips[s]);
        }
        table->setVerticalHeaderItem(dataRows + s, header);
    }

    // Each width starts from its header text, with a lower limit, and grows as write() places
    // longer texts; the widths are applied once at the end.
    QList<int> widths;
    const QFontMetrics metrics = fontMetrics();
    for (int c = 0; c < table->columnCount(); ++c)
        widths.append(std::max(MinimumColumnWidth,
                               metrics.horizontalAdvance(table->horizontalHeaderItem(c)->text())
                                   + ColumnPadding));
    const auto write = [&](int r, int c, const QString& text) {
        table->setItem(r, c, cell(text));
        widths[c] = std::max(widths[c], metrics.horizontalAdvance(text) + ColumnPadding);
    };
    for (int c = 0; c < indexColumns; ++c) {
        // Only rows that have this index enter its statistics, so a gap does not count as zero.
        // The list is never empty, because a key exists only if some row supplied it.
        QList<double> values;
        for (int r = 0; r < dataRows; ++r) {
            const auto found = rows[r].values.constFind(keys[c]);
            if (found == rows[r].values.cend())
                continue;
            values.append(*found);
            write(r, c, valueText(keys[c], *found));
        }
        double mean = 0;
        double variance = 0;
        double deviation = 0;
        m_d_cko(values, &mean, &variance, &deviation);
        write(dataRows + 1, c, valueText(keys[c], mean));
        write(dataRows + 2, c, valueText(keys[c], variance));
        write(dataRows + 3, c, valueText(keys[c], deviation));
    }
    for (int r = 0; r < dataRows; ++r) {
        write(r, indexColumns, rows[r].time);
        write(r, indexColumns + 1, rows[r].name);
        write(r, indexColumns + 2, rows[r].comment);
    }
    // Positions without an item would be editable by default in a QTableWidget, so the gaps and
    // the separator row get empty read-only cells.
    for (int r = 0; r < table->rowCount(); ++r) {
        for (int c = 0; c < table->columnCount(); ++c) {
            if (!table->item(r, c))
                table->setItem(r, c, cell(QString()));
        }
    }
    for (int c = 0; c < table->columnCount(); ++c)
        table->horizontalHeader()->resizeSection(c, widths[c]);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
}
