/*
 * Shows a record's ECG with its R peaks and turns mouse gestures into edits of the experiment's
 * peak list. The graph translates a click into a sample position; editPeaks then rebuilds the
 * list, stores it in the experiment, redraws the markers from there and emits changed(). Peaks are
 * kept in milliseconds but shown at samples, so the two are compared through markerSampleOf.
 * setData has to come before reloadMarkers, because binding a record clears the markers.
 */
#include "hrv/graphic/ECGGraphic.h"

#include "core/app/AppHelper.h"
#include "files/offline/EDFDataProvider.h"
#include "hrv/common/ChannelUnits.h"
#include "hrv/common/HrvFileDialog.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/graphic/GeneralDataGraphic.h"
#include "hrv/graphic/GraphicMenu.h"
#include "widgets/theme/StyleHelper.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

const QColor AddHintColor(0x42, 0xA6, 0x1B);
const QColor NearMarkerColor(0x00, 0xCC, 0xFF);
const QColor RemoveHintColor(0xCC, 0x33, 0x00);
constexpr int HintPixelSize = 14;
constexpr int PrintDpi = 300;

ECGGraphic::MenuRunner& menuRunner()
{
    static ECGGraphic::MenuRunner runner;
    return runner;
}

// The sample at which reloadMarkers shows an R peak of t milliseconds.
qint64 markerSampleOf(double t, double rate)
{
    // The cast drops the fraction first, as the int passed to addMarkerMs does: at 1000 Hz a peak
    // at 1001.9 ms is shown at sample 1001, where rounding alone would give 1002.
    return qint64(std::round(rate * int(t) / 1000.0));
}

} // namespace

ECGGraphic::ECGGraphic(QWidget* parent) : QWidget(parent)
{
    graph = new GeneralDataGraphic(this);
    graph->setPaperGrid(true);
    graph->setContextMenuPolicy(Qt::CustomContextMenu);
    setMinimumHeight(160);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(graph, 1);
    // The filter sees the wheel before the graph's own wheelEvent, so Ctrl and Alt can change the
    // scales without scrolling too.
    graph->installEventFilter(this);
    StyleHelper::Link(this, [this] { applyTheme(); }, true);

    connect(graph, &GeneralDataGraphic::hoverDraw, this, [this](QPainter& painter, int x, int y) {
        // The hover is redrawn by a timer, with no input event to carry the modifiers, so the keys
        // are asked for at this moment.
        drawEditHint(painter, x, y, QGuiApplication::queryKeyboardModifiers());
    });
    connect(graph, &GeneralDataGraphic::markerSelected, this, &ECGGraphic::markerSelected);
    connect(graph, &GeneralDataGraphic::onMousePressEvent, this, &ECGGraphic::onGraphMousePress);
    connect(graph, &QWidget::customContextMenuRequested, this, &ECGGraphic::onGraphContextMenu);
}

void ECGGraphic::setMenuRunner(MenuRunner runner)
{
    menuRunner() = std::move(runner);
}

void ECGGraphic::applyTheme()
{
    // Starting from the graph's present pens keeps their dash patterns, and the hover and
    // selected-marker pens, which are not set here.
    GeneralDataGraphic::Pens pens = graph->pens();
    pens.background = StyleHelper::ThemeColor(QStringLiteral("--n-bg"), Qt::white);
    pens.timeGrid.setColor(
        StyleHelper::ThemeColor(QStringLiteral("--n-grid-time"), QColor(0xBB, 0xBB, 0xBB)));
    pens.paperMajor.setColor(
        StyleHelper::ThemeColor(QStringLiteral("--n-grid-line"), QColor(0xEE, 0xEE, 0xEE)));
    pens.paperMinor.setColor(
        StyleHelper::ThemeColor(QStringLiteral("--n-grid-sub-line"), QColor(0xEE, 0xEE, 0xEE)));
    pens.text.setColor(
        StyleHelper::ThemeColor(QStringLiteral("--n-text"), QColor(0xEE, 0xEE, 0xEE)));
    pens.marker.setColor(QColor(0x11, 0x55, 0x99));
    pens.trace.setColor(QColor(0xCC, 0x44, 0x44));
    graph->setPens(pens);
}

void ECGGraphic::setData(Experiment* bound)
{
    experiment = bound;
    provider = bound ? bound->dataProvider() : nullptr;
    // A move begun on the previous record names a sample that means nothing in this one.
    pendingMoveSample = -1;
    graph->setChannelGains(bound ? ChannelUnits::recordGains(bound->recordPath())
                                 : QList<double>());
    graph->setProvider(provider);
}

void ECGGraphic::reloadMarkers()
{
    graph->clearMarkers();
    if (experiment) {
        for (double t : experiment->rPeaks())
            graph->addMarkerMs(-1, int(t), QStringLiteral("R"), false);
    }
    graph->update();
}

void ECGGraphic::clearMarkers()
{
    graph->clearMarkers();
}

bool ECGGraphic::hasRate() const
{
    return provider && provider->getSamplingRate() > 0;
}

void ECGGraphic::editPeaks(qint64 removeSample, qint64 addSample)
{
    if (!experiment || !provider)
        return;
    const double rate = provider->getSamplingRate();
    if (rate <= 0)
        return;
    const double removeMs = std::round(removeSample * 1000.0 / rate);
    QList<double> peaks;
    peaks.reserve(experiment->rPeaks().size() + 1);
    for (double t : experiment->rPeaks()) {
        // Peaks are matched by the sample they are shown at, not by time: at 250 Hz a peak at 1003
        // ms is drawn at sample 251, which converts back to 1004 ms.
        if (removeSample < 0 || markerSampleOf(t, rate) != removeSample)
            peaks.append(t);
    }
    // Both the erasing of duplicates and the binary searches below need ascending order.
    std::sort(peaks.begin(), peaks.end());
    peaks.erase(std::unique(peaks.begin(), peaks.end()), peaks.end());

    double added = -1;
    if (addSample >= 0) {
        added = std::round(addSample * 1000.0 / rate);
        // A peak already shown at that sample stays the only one there: two peaks a fraction
        // of a millisecond apart would make an interval of nothing.
        const auto there = std::find_if(peaks.cbegin(), peaks.cend(), [&](double t) {
            return markerSampleOf(t, rate) == addSample;
        });
        // A peak already there keeps its exact time; a new one goes in at its sorted place, so the
        // list stays ordered.
        if (there != peaks.cend())
            added = *there;
        else
            peaks.insert(std::lower_bound(peaks.begin(), peaks.end(), added), added);
    }

    // reloadMarkers reads the peaks back from the experiment, so they must be stored first;
    // changed() follows once the markers are redrawn.
    experiment->setRPeaks(peaks);
    reloadMarkers();
    emit changed();

    if (addSample >= 0) {
        const qsizetype position = peaks.indexOf(added);
        graph->setSelectedMarker(int(position));
    } else if (removeSample >= 0) {
        // After a removal the peak before the gap is selected: with 1600 taken from 800, 1600,
        // 2400 the search stops at 2400, index 1, and index 0 is chosen. Removing the first peak
        // also gives 0; after removing the last, the selection is left alone.
        const auto after = std::upper_bound(peaks.cbegin(), peaks.cend(), removeMs);
        if (after != peaks.cend())
            graph->setSelectedMarker(std::max(int(after - peaks.cbegin()) - 1, 0));
    }
}

void ECGGraphic::selectPeak(int index)
{
    if (!experiment)
        return;
    graph->setSelectedMarker(index);
    if (index >= 0 && index < experiment->rPeaks().size())
        graph->centerOnSeconds(experiment->rPeaks()[index] / 1000.0);
}

void ECGGraphic::setMmPerSecond(float value)
{
    graph->setMmPerSecond(value);
    graph->relayout();
}

void ECGGraphic::setMmPerMicrovolt(float value)
{
    graph->setMmPerMicrovolt(value);
    graph->relayout();
}

bool ECGGraphic::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != graph || event->type() != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    // One wheel notch is 120 units. Some platforms report the wheel as horizontal while Alt is
    // held, so x is read first and y serves when x rounds to zero.
    double steps = std::round(wheel->angleDelta().x() / 120.0);
    if (steps == 0)
        steps = std::round(wheel->angleDelta().y() / 120.0);
    // The modifiers must match exactly: Ctrl+Shift falls through to the last branch, where
    // returning false leaves the event to the graph's scrolling.
    if (wheel->modifiers() == Qt::ControlModifier) {
        emit updateXscale(steps);
    } else if (wheel->modifiers() == Qt::AltModifier) {
        emit updateYscale(steps);
    } else {
        wheel->ignore();
        return false;
    }
    wheel->accept();
    return true;
}

void ECGGraphic::drawEditHint(QPainter& painter, int x, int y, Qt::KeyboardModifiers modifiers)
{
    QFont font = painter.font();
    if (modifiers & Qt::AltModifier) {
        font.setPixelSize(HintPixelSize);
        painter.setFont(font);
        painter.setPen(AddHintColor);
        painter.drawLine(x, 0, x, graph->height());
        painter.drawText(QPoint(x + 4, y), QStringLiteral("+ ") + tr("Добавить пик"));
        return;
    }
    qint64 sample = -1;
    double seconds = 0;
    QList<float> values;
    QMap<int, GraphMarker> near;
    graph->valuesAt(x, sample, seconds, values, near, NearPixels);
    if (near.isEmpty())
        return;
    font.setPixelSize(HintPixelSize);
    painter.setFont(font);
    // The marker line stands in for the plain hover line.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(graph->rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(NearMarkerColor);
    // The lowest key is the earliest marker in reach, picked the same way as for a Ctrl+click.
    const int markerX = graph->markerX(near.firstKey());
    painter.drawLine(markerX, 0, markerX, graph->height());
    if (modifiers & Qt::ControlModifier) {
        painter.setPen(RemoveHintColor);
        painter.drawText(QPoint(x, y), QStringLiteral("- ") + tr("Удалить пик"));
    }
}

void ECGGraphic::onGraphMousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !hasRate())
        return;
    qint64 sample = -1;
    double seconds = 0;
    QList<float> values;
    QMap<int, GraphMarker> near;
    graph->valuesAt(int(event->position().x()), sample, seconds, values, near, NearPixels);
    // With no marker in reach, Ctrl+click passes the clicked sample itself, and editPeaks drops a
    // peak just when one is shown exactly there.
    if (event->modifiers() == Qt::AltModifier)
        editPeaks(-1, sample);
    else if (event->modifiers() == Qt::ControlModifier)
        editPeaks(near.isEmpty() ? sample : near.firstKey(), -1);
}

void ECGGraphic::onGraphContextMenu(QPoint pos)
{
    if (!hasRate())
        return;
    qint64 sample = -1;
    double seconds = 0;
    QList<float> values;
    QMap<int, GraphMarker> near;
    graph->valuesAt(pos.x(), sample, seconds, values, near, NearPixels);
    if (pendingMoveSample >= 0) {
        const qint64 moved = pendingMoveSample;
        // Cleared before the edit, because editPeaks emits changed() and its listeners would
        // otherwise still see a move pending. Removing and adding in one call makes the move a
        // single change.
        pendingMoveSample = -1;
        editPeaks(moved, sample);
        return;
    }
    GraphicMenu menu(pos, provider, graph, this);
    // An installed runner hands back the choice, which is triggered here; exec triggers the chosen
    // action itself.
    if (menuRunner()) {
        if (QAction* chosen = menuRunner()(menu, QCursor::pos()))
            chosen->trigger();
    } else {
        menu.exec(QCursor::pos());
    }
}

void ECGGraphic::exportPdf(QString recordPath, const QString& heading)
{
    static const QRegularExpression recordSuffix(QStringLiteral("\\.edf$"));
    const QString proposed = recordPath.replace(recordSuffix, QStringLiteral("-signal.pdf"));
    const QString path = HrvFileDialog::saveFileName(nullptr, tr("Export PDF"), proposed,
                                                     QStringLiteral("*.pdf"));
    if (path.isEmpty())
        return;
    if (!printPdf(path, heading)) {
        AppHelper::warningMessage(tr("Cannot save file") + QStringLiteral(" '") + path
                                      + QLatin1Char('\''),
                                  QString(), QMessageBox::Warning);
        return;
    }
    HrvFileDialog::openWithDesktop(path);
}

bool ECGGraphic::printPdf(const QString& path, const QString& heading)
{
    QPrinter printer(QPrinter::PrinterResolution);
    HrvFileDialog::preparePdf(printer, path, QPageLayout::Landscape);
    // printTo derives its dots per millimetre from this resolution: 300 / 25.4 is about 11.8.
    printer.setResolution(PrintDpi);
    return graph->printTo(&printer, heading, experiment ? experiment->recordNotice() : QString());
}
