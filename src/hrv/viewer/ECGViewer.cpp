/*
 * Builds the widget that shows one experiment as a trace, a rhythmogram and a row of statistics
 * views, and keeps them in step. setExperiment hands the experiment to the views; refresh
 * recalculates it in the chosen dimension and hands it over again, while a moved window start
 * needs just a repaint. Scales and dimension pass through setters that update trace or views,
 * adjust the control and emit a signal, which connectSettings ties to the stored settings. The TDF
 * and PDF exports work on the shown experiment and do nothing without one.
 */
#include "hrv/viewer/ECGViewer.h"

#include "core/app/AppHelper.h"
#include "files/offline/EDFDataProvider.h"
#include "files/tdf/TDFConverter.h"
#include "frame/experiment/ExperimentInfo.h"
#include "frame/gridstudio/AbstractGridStudioSettings.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/graphic/ECGGraphic.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "hrv/rr/RRSeries.h"
#include "hrv/views/DeviationChart.h"
#include "hrv/views/PoincarePlot.h"
#include "hrv/views/PulseRangeStatsViewer.h"
#include "hrv/views/RRSpectrumWidget.h"
#include "hrv/views/RRStatTable.h"
#include "hrv/views/RhythmogrammWidget.h"
#include "widgets/menus/MenuButton.h"
#include "widgets/properties/IntSpinBox.h"
#include "widgets/properties/NumberEntry.h"
#include "widgets/properties/PropertyListControl.h"
#include "widgets/properties/WheelNeedsFocus.h"
#include "widgets/theme/StyleHelper.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QSignalBlocker>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

const QString RecordSuffix = QStringLiteral(".edf");
// A record folder's description is a few kilobytes; a larger file is no description.
constexpr qint64 MaxDescriptionBytes = 1 << 20;
const QString IconColor = QStringLiteral("#FFF");
const QSize IconSize(24, 24);
const QColor PatientTextColor(0x66, 0x66, 0x66);
constexpr int ReportHeaderHeight = 30;

// The final ".edf" of a record path, where the default export names put their own suffix.
const QRegularExpression& finalRecordSuffix()
{
    // Compiled at the first call and then reused; the anchor leaves an earlier ".edf" in the path,
    // such as a folder's, untouched.
    static const QRegularExpression suffix(QStringLiteral("\\.edf$"));
    return suffix;
}

QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

QString withoutRecordSuffix(QString name)
{
    // Every occurrence goes, not just the last: "a.edf.b.edf" becomes "a.b".
    return name.remove(RecordSuffix);
}

// The window of RR intervals starts at most this far into the accepted intervals, counted
// from 1.
int lastWindowStart(const Experiment* experiment)
{
    const int accepted = experiment ? int(experiment->acceptedRR().size()) : 0;
    // With 450 accepted intervals the last full window starts at 151 and ends at 450; with 300 or
    // fewer the start can only be 1.
    return std::max(1, accepted - (RRSeries::WindowLength - 1));
}

} // namespace

ECGViewer::ECGViewer(QWidget* parent) : QWidget(parent)
{
    rrStart = new IntSpinBox();
    rrStart->setMinimum(1);
    rrStart->setStyleSheet(QStringLiteral(
        "QSpinBox { margin: 0; padding: 0; border: 0; background: transparent; }"));
    // The control counts from 1 and the experiment from 0, so 151 sets the offset 150.
    connect(rrStart, &QSpinBox::valueChanged, this, [this](int value) {
        if (!shown)
            return;
        // The experiment recalculates itself when its window moves.
        shown->setSegmentOffset(std::max(0, value - 1));
        repaintViews();
    });

    timeScale = new IntSpinBox();
    timeScale->setRange(10, 1000);
    timeScale->setSingleStep(10);
    // Set before the signal is connected, because setXscale uses ecg, which is created further
    // down.
    timeScale->setValue(50);
    timeScale->setPrefix(QStringLiteral("↔ "));
    timeScale->setSuffix(QLatin1Char(' ') + generic("mm/s"));
    timeScale->setAccessibleName(generic("Horizontal scale"));
    connect(timeScale, &QSpinBox::valueChanged, this, [this](int value) { setXscale(value); });

    amplitudeScale = new IntSpinBox();
    amplitudeScale->setRange(1, 10000);
    amplitudeScale->setSingleStep(1);
    amplitudeScale->setValue(50);
    amplitudeScale->setPrefix(QStringLiteral("↕ "));
    amplitudeScale->setSuffix(QLatin1Char(' ') + generic("uV/mm"));
    amplitudeScale->setAccessibleName(generic("Vertical scale"));
    connect(amplitudeScale, &QSpinBox::valueChanged, this,
            [this](int value) { setYscale(value); });

    dimensionChooser = new QComboBox();
    // The item order must match the enum, as setDimension casts the chooser's index straight to
    // DimensionRR.
    dimensionChooser->addItem(SorvikaCommon::dimensionText(SorvikaCommon::BPM));
    dimensionChooser->addItem(SorvikaCommon::dimensionText(SorvikaCommon::MS));
    dimensionChooser->setCurrentIndex(0);
    connect(dimensionChooser, &QComboBox::currentIndexChanged, this,
            [this] { setDimension(dimensionChooser->currentIndex()); });

    // Before the views exist, so only the module-wide dimension is set.
    Experiment::currentDimension = SorvikaCommon::BPM;

    recalcPush = new QPushButton(tr(RecalculateText));
    connect(recalcPush, &QPushButton::clicked, this, &ECGViewer::recalculate);

    const QString calcIcon = QStringLiteral(":/Images/ecg-file-calc.svg");
    processing = new MenuButton(StyleHelper::ColoredIcon(calcIcon, IconColor,
                                                         QStringLiteral("#303030")),
                                generic("Processing"));
    StyleHelper::SetButtonIcon(processing, calcIcon, IconColor);
    processing->setFlat(true);
    processing->setIconSize(IconSize);
    auto* panel = new QWidget();
    processingLayout = new QVBoxLayout(panel);
    processingLayout->addWidget(recalcPush);
    processing->addWidgetToMenu(panel);

    exportPush = createExportButton();
    QMenu* exportMenu = exportPush->menu();
    // The actions are found by position, so their order in createExportButton decides which export
    // each one starts.
    connect(exportMenu->actions().at(0), &QAction::triggered, this, &ECGViewer::exportRRaction);
    connect(exportMenu->actions().at(1), &QAction::triggered, this,
            &ECGViewer::exportAllRRaction);
    // The viewer is the context of each connection, so the function is no longer called once the
    // viewer is gone.
    const auto addExport = [this, exportMenu](const QString& text, const QString& icon,
                                              std::function<void()> run) {
        QAction* action = exportMenu->addAction(text);
        StyleHelper::Instance()->setMenuActionIcon(action, icon, IconColor);
        connect(action, &QAction::triggered, this, std::move(run));
    };
    addExport(tr("Export to TDF"), QStringLiteral(":/Images/ecg-file-tdf.svg"),
              [this] { exportTdf(); });
    // shown is looked up when the entry is chosen, so the menu serves whichever experiment is
    // current then.
    addExport(tr("Signal to PDF"), QStringLiteral(":/Images/ecg-file-data.svg"), [this] {
        if (shown)
            ecg->exportPdf(shown->recordPath(), reportHeading(shown));
    });
    addExport(tr("Отчёт в PDF"), QStringLiteral(":/Images/ecg-file-filled.svg"),
              [this] { exportPdfReport(); });

    // Created without a parent: the splitters below take ownership when the views are added to
    // them.
    ecg = new ECGGraphic();
    poincare = new PoincarePlot();
    statTable = new RRStatTable();
    rhythmogramView = new RhythmogrammWidget();
    spectrum = new RRSpectrumWidget();
    deviation = new DeviationChart();
    pulseRange = new PulseRangeStatsViewer();

    // The original index serves as the index of an R peak; one outside the experiment's present
    // peak list is ignored.
    connect(rhythmogramView, &RhythmogrammWidget::rrClicked, this,
            [this](int, int originalIndex) {
                if (shown && originalIndex >= 0 && originalIndex < shown->rPeaks().size())
                    ecg->selectPeak(originalIndex);
            });
    // A delta of 1 at 50 mm/s asks for 40. From 10 it would ask for 0, which setXscale refuses, so
    // the scale stays.
    connect(ecg, &ECGGraphic::updateXscale, this,
            [this](double delta) { setXscale(timeScale->value() - 10 * delta); });
    // Here only the sign of delta counts. A positive one takes 1 off the microvolts per mm, which
    // draws the trace larger; at 1 the resulting 0 is refused by setYscale.
    connect(ecg, &ECGGraphic::updateYscale, this, [this](double delta) {
        setYscale(amplitudeScale->value() + (delta > 0 ? -1 : 1));
    });
    connect(ecg, &ECGGraphic::changed, this, &ECGViewer::refresh);
    connect(ecg, &ECGGraphic::markerSelected, rhythmogramView, &RhythmogrammWidget::setSelected);
    connect(poincare, &PoincarePlot::autoScaleOnChanged, this,
            &ECGViewer::updatePoincareAutoscale);
    connect(poincare, &PoincarePlot::rangeBpmChanged, this, &ECGViewer::updatePoincareLimits);
    pulseRange->enableRecalcMenu();
    // The report draws the views in this order. The trace is not in the list, so refresh and
    // setExperiment have to update it separately.
    viewList = {poincare, rhythmogramView, statTable, deviation, pulseRange, spectrum};

    horizontal = new QSplitter(Qt::Horizontal);
    horizontal->setChildrenCollapsible(false);
    // applyProportions sizes these by position, so a change of order here needs the same change in
    // its weights.
    for (QWidget* widget : std::initializer_list<QWidget*>{deviation, poincare, statTable,
                                                          spectrum, pulseRange})
        horizontal->addWidget(widget);
    vertical = new QSplitter(Qt::Vertical);
    vertical->setChildrenCollapsible(false);
    vertical->addWidget(ecg);
    vertical->addWidget(rhythmogramView);
    vertical->addWidget(horizontal);

    auto* segmentIcon = new QPushButton();
    segmentIcon->setFlat(true);
    segmentIcon->setIconSize(IconSize);
    segmentIcon->setContentsMargins(0, 0, 0, 0);
    StyleHelper::SetButtonIcon(segmentIcon, QStringLiteral(":/Images/segment-offset.svg"),
                               IconColor);
    // The row's picture, not a control of its own: the keyboard passes it by.
    segmentIcon->setFocusPolicy(Qt::NoFocus);
    auto* rrStartLabel = new QLabel(tr("Рассматриваемые RR-интервалы с"));
    rrStartLabel->setBuddy(rrStart);
    segmentIcon->setAccessibleName(rrStartLabel->text());

    patient = new QLabel();

    header = new QHBoxLayout();
    header->addWidget(patient);
    header->addStretch(100);
    header->addWidget(timeScale, 0, Qt::AlignRight);
    header->addWidget(amplitudeScale, 0, Qt::AlignRight);

    toolBar = new QHBoxLayout();
    toolBar->setContentsMargins(0, 0, 0, 0);
    toolBar->addWidget(segmentIcon);
    toolBar->addWidget(rrStartLabel);
    toolBar->addWidget(rrStart);
    toolBar->addStretch(1);
    auto* dimensionLabel = new QLabel(generic("DimensionRR"));
    dimensionLabel->setBuddy(dimensionChooser);
    toolBar->addWidget(dimensionLabel);
    toolBar->addWidget(dimensionChooser);
    toolBar->addWidget(processing);
    toolBar->addWidget(exportPush);

    grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(vertical, 1, 0);
    grid->addLayout(toolBar, 2, 0);
    grid->setRowStretch(1, 100);
    // Sharing the splitter's cell and aligned to its top, the header floats over the trace instead
    // of taking a row of its own.
    grid->addLayout(header, 1, 0, Qt::AlignTop);
    setHeaderOverlay(true);

    // The scales and the dimension are saved program-wide, and the trace and the plots
    // under them scroll with the wheel.
    for (QWidget* control : std::initializer_list<QWidget*>{rrStart, timeScale, amplitudeScale,
                                                           dimensionChooser})
        WheelNeedsFocus::guard(control);
    processing->setEnabled(false);
    applyProportions();
}

ECGViewer::~ECGViewer()
{
    connections.clear();
}

PropertyListControl* ECGViewer::propertyEditor() const
{
    return editor;
}

QPushButton* ECGViewer::createExportButton()
{
    auto* button = new QPushButton(generic("Export"));
    StyleHelper::SetButtonIcon(button, QStringLiteral(":/Images/ecg-file-export.svg"), IconColor);
    button->setFlat(true);
    button->setIconSize(IconSize);
    button->setCursor(Qt::PointingHandCursor);
    // The button is made the menu's parent because setMenu does not take ownership.
    auto* menu = new QMenu(button);
    menu->setStyleSheet(QStringLiteral("QMenu {icon-size: 24px}"));
    const QString tableIcon = QStringLiteral(":/Images/ecg-file-table.svg");
    // The macro just marks the texts for the translation tools; the lookup in the loop has to use
    // the same context.
    for (const char* text : {QT_TRANSLATE_NOOP("ECGViewer", "RR intervals to Excel"),
                             QT_TRANSLATE_NOOP("ECGViewer", "All RR intervals to Excel")}) {
        QAction* action = menu->addAction(QCoreApplication::translate("ECGViewer", text));
        StyleHelper::Instance()->setMenuActionIcon(action, tableIcon, IconColor);
    }
    button->setMenu(menu);
    return button;
}

// A total of 1000 with weights 1, 1, 2 gives 250, 250, 500. Truncation may leave the sum a few
// pixels short of the total, and weights that add up to 0 give zeros instead of a division by
// zero.
QList<int> ECGViewer::proportionalSizes(int total, QList<double> weights)
{
    const double sum = std::accumulate(weights.cbegin(), weights.cend(), 0.0);
    QList<int> sizes;
    for (double weight : std::as_const(weights))
        sizes.append(sum != 0 ? int(total * weight / sum) : 0);
    return sizes;
}

QString ECGViewer::greySpan(QString text)
{
    return QStringLiteral("<span style=\"color: #999\">") + text + QStringLiteral("</span>");
}

void ECGViewer::setHeaderOverlay(bool on)
{
    // Removing the layout from the grid does not delete it, so the same header can be added again
    // in the other row.
    grid->removeItem(header);
    header->setContentsMargins(on ? 4 : 0, on ? 4 : 0, on ? 4 : 0, on ? 4 : 0);
    grid->addLayout(header, on ? 1 : 0, 0, Qt::AlignTop);
    // Over the trace the header's widgets must lie above the splitter, made after them.
    for (QWidget* widget : std::initializer_list<QWidget*>{patient, timeScale, amplitudeScale})
        widget->raise();
}

void ECGViewer::applyProportions()
{
    const QList<int> heights = proportionalSizes(height(), verticalWeights);
    vertical->setSizes(heights);
    // The bottom row's height relative to the width becomes the Poincare plot's weight. At 1000
    // wide and 300 high the weights add up to 2.81 and the sizes are 355, 106, 3, 355 and 177. The
    // table's tiny share leaves it at the least width the splitter grants, since children cannot
    // collapse.
    const double bottom = heights.value(2);
    const double w = std::max(1, width());
    horizontal->setSizes(proportionalSizes(width(), {1.0, bottom / w, 0.01, 1.0, 0.5}));
}

void ECGViewer::setDimension(int value)
{
    dimensionIndex = value;
    // Moving the chooser would otherwise emit currentIndexChanged and enter this method a second
    // time.
    const bool blocked = dimensionChooser->blockSignals(true);
    dimensionChooser->setCurrentIndex(value);
    dimensionChooser->blockSignals(blocked);
    Experiment::currentDimension = SorvikaCommon::DimensionRR(value);
    refresh();
    // Sent last, so listeners find the views already refreshed in the new dimension.
    emit dimensionChanged(SorvikaCommon::DimensionRR(value));
}

void ECGViewer::refresh()
{
    // Markers are cleared before the recalculation and reloaded from its result; without a
    // provider that has channels they stay cleared.
    ecg->clearMarkers();
    EDFDataProvider* provider = shown ? shown->dataProvider() : nullptr;
    if (provider && provider->getChannelCount() > 0) {
        shown->recalculate(SorvikaCommon::DimensionRR(dimensionIndex));
        ecg->reloadMarkers();
        // If the accepted intervals drop from 500 to 450, the maximum falls from 201 to 151. A
        // spin box above its new maximum lowers its value and emits valueChanged, which moves the
        // experiment's window back too, before the views take the data.
        rrStart->setMaximum(lastWindowStart(shown));
    }
    for (BaseDataSequenceWidget* view : std::as_const(viewList))
        view->setData(shown);
}

// Enough when just the window has moved: the views already hold the experiment and need no new
// setData.
void ECGViewer::repaintViews()
{
    for (BaseDataSequenceWidget* view : std::as_const(viewList))
        view->update();
}

void ECGViewer::showSegmentStart()
{
    if (shown) {
        // Lowering the maximum may change the value; with signals on, that would overwrite the
        // window start stored in the experiment.
        const QSignalBlocker quiet(rrStart);
        // A stored start may lie past the last full window: with 350 accepted intervals that is
        // 51, but a stored offset of 99 raises the maximum to 100 so that it can be shown as it
        // is.
        rrStart->setMaximum(std::max(lastWindowStart(shown), shown->segmentStart() + 1));
    }
    NumberEntry::showValue(rrStart, shown ? shown->segmentStart() + 1 : 1);
}

void ECGViewer::setExperiment(Experiment* experiment)
{
    connections.clear();
    shown = experiment;
    for (BaseDataSequenceWidget* view : std::as_const(viewList))
        view->setData(experiment);
    ecg->setData(experiment);
    ecg->reloadMarkers();
    showSegmentStart();

    if (editor) {
        editor->hide();
        processingLayout->removeWidget(editor);
        delete editor;
    }
    if (experiment) {
        // The property list is built for one experiment, so each new one gets its own, placed
        // above the recalculate button.
        editor = new PropertyListControl(experiment, QString(), PropertyListControl::ViewAll);
        QList<QString> hidden{QStringLiteral("LPF"), QStringLiteral("HPF"), QStringLiteral("BSF"),
                              QStringLiteral("Scale"), QStringLiteral("RRDetector")};
        const EDFDataProvider* provider = experiment->dataProvider();
        // With a single channel there is nothing to choose.
        if (provider && provider->getChannelNames().size() <= 1)
            hidden.append(QStringLiteral("ChannelIndex"));
        editor->hideItems(hidden);
        processingLayout->insertWidget(0, editor);
        // A side file that sync replaced is shown as it now is: its R peaks, intervals and
        // statistics, not the ones the page held. Queued, since the file may be read again
        // from within an edit of the trace, whose markers a redraw would clear under it.
        connections << connect(experiment, &Experiment::readAgain, this, &ECGViewer::refresh,
                               Qt::QueuedConnection);
        connections << connect(experiment, &ExperimentBase::changedPatientName, this, [this] {
            fillPatientNameAndComment();
            emit patientNameChanged(shown->getPatientName());
        });
        connections << connect(experiment, &ExperimentBase::changedPatientComment, this, [this] {
            fillPatientNameAndComment();
            emit patientCommentChanged(shown->getPatientComment());
        });
    }
    processing->setEnabled(experiment != nullptr);
    fillPatientNameAndComment();
}

void ECGViewer::fillPatientNameAndComment()
{
    if (!shown) {
        patient->clear();
        return;
    }
    QStringList parts;
    // completeBaseName cuts off just the last suffix, so an inner ".edf" may remain and is removed
    // here.
    const QString name = withoutRecordSuffix(QFileInfo(shown->recordPath()).completeBaseName());
    if (!name.isEmpty())
        parts << name;
    if (!shown->getPatientName().trimmed().isEmpty())
        parts << greySpan(generic("PatientName") + QStringLiteral(": "))
                     + shown->getPatientName();
    if (!shown->getPatientComment().trimmed().isEmpty())
        parts << greySpan(generic("PatientComment") + QStringLiteral(": "))
                     + shown->getPatientComment();
    patient->setText(parts.join(greySpan(QStringLiteral(", "))));
}

void ECGViewer::setXscale(double mmPerSecond)
{
    // A refused value leaves trace and control as they are and emits nothing. An accepted one
    // reaches the trace and the signal with its fraction, while the control gets the whole part.
    if (mmPerSecond < 1)
        return;
    ecg->setMmPerSecond(float(mmPerSecond));
    NumberEntry::showValue(timeScale, int(mmPerSecond));
    emit updateXscale(mmPerSecond);
}

void ECGViewer::setYscale(double uvPerMm)
{
    if (uvPerMm < 0.1)
        return;
    // Converts microvolts per mm to mm per microvolt: 50 becomes 0.02.
    ecg->setMmPerMicrovolt(float(1.0 / std::max(uvPerMm, 0.0001)));
    NumberEntry::showValue(amplitudeScale, int(uvPerMm));
    emit updateYscale(uvPerMm);
}

void ECGViewer::setPoincareAutoscale(bool on)
{
    poincare->setAutoScale(on);
}

void ECGViewer::setPoincareLimits(double minBpm, double maxBpm)
{
    poincare->setRangeBpm(minBpm, maxBpm);
}

void ECGViewer::connectSettings(AbstractGridStudioSettings* settings)
{
    // Without settings the viewer keeps its constructor's defaults and stays unconnected.
    if (!settings)
        return;
    connect(settings, &AbstractGridStudioSettings::changedDimensionRR, this,
            [this, settings] { setDimension(settings->getDimensionRR()); });
    // Applied before dimensionChanged is connected below, so taking over the stored dimension does
    // not write it back.
    setDimension(settings->getDimensionRR());
    connect(this, &ECGViewer::dimensionChanged, settings,
            [settings](SorvikaCommon::DimensionRR value) { settings->setDimensionRR(value); });
    setPoincareAutoscale(settings->getPoincareAutoscale());
    setPoincareLimits(settings->getPoincareMinBpm(), settings->getPoincareMaxBpm());
    connect(this, &ECGViewer::updatePoincareAutoscale, settings,
            [settings](bool on) { settings->setPoincareAutoscale(on); });
    connect(this, &ECGViewer::updatePoincareLimits, settings,
            [settings](double minBpm, double maxBpm) {
                settings->setPoincareMinBpm(minBpm);
                settings->setPoincareMaxBpm(maxBpm);
            });
    // The setter takes both limits at once, so a change of either one reads the pair again.
    const auto limits = [this, settings] {
        setPoincareLimits(settings->getPoincareMinBpm(), settings->getPoincareMaxBpm());
    };
    connect(settings, &AbstractGridStudioSettings::changedPoincareMinBpm, this, limits);
    connect(settings, &AbstractGridStudioSettings::changedPoincareMaxBpm, this, limits);
    connect(this, &ECGViewer::updateXscale, settings,
            [settings](double x) { settings->setECGxMMPerSecond(int(x)); });
    connect(this, &ECGViewer::updateYscale, settings,
            [settings](double y) { settings->setECGyUVPerMM(int(y)); });
    connect(settings, &AbstractGridStudioSettings::changedECGxMMPerSecond, this,
            [this, settings] { setXscale(settings->getECGxMMPerSecond()); });
    connect(settings, &AbstractGridStudioSettings::changedECGyUVPerMM, this,
            [this, settings] { setYscale(settings->getECGyUVPerMM()); });
    // Unlike the dimension, the scales are applied with both directions already connected, so each
    // stored value is also sent back to the settings once.
    setXscale(settings->getECGxMMPerSecond());
    setYscale(settings->getECGyUVPerMM());
}

void ECGViewer::recalculate()
{
    if (!shown)
        return;
    // Detection replaces the peaks placed by hand, so the user has to agree first; a refusal
    // changes nothing.
    if (!AppHelper::confirmDialog(
            QString(),
            tr("Все пики, расставленные вручную, будут потеряны.\r\nПродолжить?"),
            QMessageBox::Information))
        return;
    // The selection returns to the first segment before the segments are cleared; the views are
    // refreshed only after the new peaks have been found.
    shown->setCurrentSegment(0);
    shown->clearSegments();
    shown->redetectRPeaks();
    refresh();
}

void ECGViewer::exportTdf()
{
    if (!shown)
        return;
    const QString record = shown->recordPath();
    // For a path without ".edf" the proposed name would be the record's own.
    if (record.isEmpty() || !record.contains(RecordSuffix))
        return;
    const QString filter = tr("Text Data Format (TDF)") + QStringLiteral(" (*.tdf)");
    // Works on a copy, because replace changes the string in place and the conversion still needs
    // the record's path.
    const QString proposed = QString(record).replace(finalRecordSuffix(), QStringLiteral(".tdf"));
    const QString target =
        HrvFileDialog::saveFileName(nullptr, tr("Export to TDF"), proposed, filter);
    if (target.isEmpty())
        return;
    if (TDFConverter::convert(record, target))
        AppHelper::showInFolder(target);
    else
        AppHelper::warningMessage(tr("Error converting EDF to TDF") + QStringLiteral(":\r\n")
                                      + record,
                                  tr("Error"), QMessageBox::Warning);
}

void ECGViewer::exportPdfReport()
{
    if (!shown)
        return;
    const QString proposed =
        shown->recordPath().replace(finalRecordSuffix(), QStringLiteral(".pdf"));
    const QString path = HrvFileDialog::saveFileName(nullptr, tr("Export PDF"), proposed,
                                                     QStringLiteral("*.pdf"));
    if (path.isEmpty())
        return;
    if (!writePdfReport(path)) {
        AppHelper::warningMessage(tr("Cannot save file") + QStringLiteral(" '") + path
                                      + QLatin1Char('\''),
                                  QString(), QMessageBox::Warning);
        return;
    }
    HrvFileDialog::openWithDesktop(path);
}

QString ECGViewer::reportHeading(const Experiment* experiment)
{
    if (!experiment)
        return QString();
    const QFileInfo record(experiment->recordPath());
    QStringList parts;
    // A record folder holds one description; a belt record stands alone without one.
    const QStringList descriptions = record.dir().entryList(
        {QStringLiteral("*.") + ExperimentInfo::Extension}, QDir::Files, QDir::Name);
    // Without a description the file name is empty: the size is 0, opening fails and the heading
    // goes without a title.
    QFile file(descriptions.isEmpty() ? QString()
                                      : record.dir().filePath(descriptions.first()));
    // Read as text only: an export must not set a damaged description aside.
    if (file.size() <= MaxDescriptionBytes && file.open(QIODevice::ReadOnly)) {
        ExperimentInfo description{QString()};
        description.setAutoSave(false);
        description.loadFromXMLString(QString::fromUtf8(file.readAll()));
        // simplified turns line breaks and runs of spaces into single spaces, which keeps the
        // heading on one line.
        const QString title = description.getTitle().simplified();
        if (!title.isEmpty())
            parts << title;
    }
    const QDateTime start = experiment->recordStart();
    if (start.isValid())
        parts << start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    parts << record.fileName();
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Needs an experiment to be shown; exportPdfReport checks this before asking for a path.
bool ECGViewer::writePdfReport(const QString& path)
{
    QPrinter printer(QPrinter::PrinterResolution);
    HrvFileDialog::preparePdf(printer, path, QPageLayout::Portrait);
    // With no page margins and the full page in use, coordinates start at the paper's corner and
    // ReportMargin alone keeps the header off the edge.
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setFullPage(true);

    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setPen(Qt::black);
    QFont font = FontableWidget::MakeFont(FontableWidget::DefaultFontFamily,
                                          int(FontableWidget::DefaultFontSize));
    font.setPixelSize(int(FontableWidget::DefaultFontSize));
    painter.setFont(font);
    const int m = BaseDataSequenceWidget::ReportMargin;
    const QRect headerRect(m, m, printer.width() - 2 * m, ReportHeaderHeight);
    int headingRoom = headerRect.width();
    // The comment decides whether the patient block is drawn; a name, if there is one, stands on
    // the line above it.
    if (!shown->getPatientComment().isEmpty()) {
        QString text = shown->getPatientName();
        if (!text.isEmpty())
            text += QStringLiteral("\r\n");
        text += shown->getPatientComment();
        painter.setPen(PatientTextColor);
        QRect drawn;
        // drawn receives the rectangle the text really took. Its width and one margin are taken
        // from the heading's room, so the two texts do not overlap.
        painter.drawText(headerRect, Qt::AlignRight | Qt::AlignTop, text, &drawn);
        headingRoom -= drawn.width() + m;
    }
    // A long title gives way in its middle, so that the date and the file stay in sight.
    painter.setPen(Qt::black);
    painter.drawText(headerRect, Qt::AlignLeft | Qt::AlignTop,
                     painter.fontMetrics().elidedText(reportHeading(shown), Qt::ElideMiddle,
                                                      std::max(0, headingRoom)));
    for (BaseDataSequenceWidget* view : std::as_const(viewList)) {
        // Asks whether the view would show if this viewer did, so a hidden view is left out even
        // while the viewer itself is off screen.
        if (view->isVisibleTo(this))
            view->renderToReport(&painter);
    }
    // A report of a damaged or unfinished file says so, as the page does.
    const QString notice = shown->recordNotice();
    if (!notice.isEmpty()) {
        // A view may have left the painter moved or scaled, whereas the footer is placed in page
        // coordinates.
        painter.resetTransform();
        QFont small = font;
        // Three quarters of the report's font size, but at least 6: 12 becomes 9.
        small.setPixelSize(std::max(6, font.pixelSize() * 3 / 4));
        painter.setFont(small);
        painter.setPen(GeneralDataGraphic::NoticeColor);
        const int width = printer.width() - 2 * m;
        // The wrapped height is measured first, so that a longer notice grows upwards from the
        // bottom edge rather than off the page.
        const QRect needed = painter.fontMetrics().boundingRect(
            QRect(0, 0, width, printer.height()), Qt::TextWordWrap, notice);
        const QRect footer(m, printer.height() - m / 4 - needed.height(), width,
                           needed.height());
        // White covers whatever a view has drawn in this place.
        painter.fillRect(footer, Qt::white);
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom | Qt::TextWordWrap, notice);
    }
    // This result decides whether exportPdfReport opens the file or shows a warning.
    return painter.end();
}
