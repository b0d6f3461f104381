#include "hrv/views/RRStatTable.h"

#include "core/language/LanguageContext.h"
#include "hrv/experiment/Experiment.h"
#include "hrv/viewer/ECGViewer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Cells with a narrow text margin: three columns of names, values and units share 200
// pixels, and the style's usual margins on both sides of every cell cost the names
// their last letters.
class TightCells : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int Saved = 2;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem wider(option);
        wider.rect.adjust(-Saved, 0, Saved, 0);
        painter->save();
        painter->setClipRect(option.rect);
        QStyledItemDelegate::paint(painter, wider, index);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) - QSize(2 * Saved, 0);
    }
};

} // namespace

RRStatTable::RRStatTable(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    notice = new QLabel(content);
    notice->setWordWrap(true);
    QFont bold = notice->font();
    bold.setBold(true);
    notice->setFont(bold);
    notice->hide();
    grid = new QTableWidget(content);
    grid->setItemDelegate(new TightCells(grid));
    grid->setFrameStyle(0);
    grid->setObjectName(QStringLiteral("transparentTable"));
    grid->setAccessibleName(RRStatTable::title());
    layout->addWidget(notice);
    layout->addWidget(grid, 1);
    setContentWidget(content, Qt::AlignLeft);
    setFixedWidth(200);
    // The scroll bar comes and goes with the rows and changes the room of the columns.
    grid->viewport()->installEventFilter(this);
}

QString RRStatTable::noticeText(const Experiment* experiment)
{
    if (!experiment)
        return QString();
    if (experiment->detectionCancelled()) {
        return tr("R-peak detection was cancelled: press \"%1\" to run it again")
            .arg(QCoreApplication::translate("ECGViewer", ECGViewer::RecalculateText));
    }
    switch (RRSeries::reliabilityOf(experiment->rawRR().size(), experiment->acceptedRR().size())) {
    case RRSeries::Reliability::NoBeats:
        return tr("No heartbeats found");
    case RRSeries::Reliability::FewAccepted:
        return tr("Unreliable: %1 of %2 intervals accepted")
            .arg(experiment->acceptedRR().size())
            .arg(experiment->rawRR().size());
    case RRSeries::Reliability::Reliable:
        break;
    }
    // Noise taken for R peaks can be regular enough to pass every interval; its rate is
    // then no heart's.
    const auto [lowest, highest] = Experiment::heartRateRange(experiment->getECGTemplate());
    const float rate = experiment->windowHeartRate();
    if (rate < lowest || rate > highest) {
        return tr("Unreliable: mean heart rate %1 bpm, outside %2 to %3 bpm")
            .arg(LanguageContext::numberLocale().toString(std::round(double(rate) * 10.0) / 10.0))
            .arg(lowest)
            .arg(highest);
    }
    return QString();
}

QString RRStatTable::title() const
{
    return tr("Показатели");
}

void RRStatTable::dataChanged()
{
    grid->clear();
    Experiment* experiment = data();
    notice->setText(noticeText(experiment));
    notice->setVisible(!notice->text().isEmpty());
    if (!experiment) {
        grid->setRowCount(0);
        update();
        return;
    }
    // Queued: the table rebuilds once the recalculation has returned to the event loop, and
    // only while the experiment is still alive and bound.
    const QPointer<Experiment> bound = experiment;
    const auto rebuild = [this, bound] {
        if (bound && bound == data())
            setData(bound);
    };
    connections << connect(experiment, &Experiment::changedSpectrumOffset, this, rebuild,
                           Qt::QueuedConnection);
    connections << connect(experiment, &Experiment::statsUpdated, this, rebuild,
                           Qt::QueuedConnection);

    const QList<HrvStatRow>& rows = experiment->stats();
    const int count = int(rows.size());
    grid->setRowCount(count);
    grid->setColumnCount(3);
    QStringList names;
    for (const HrvStatRow& row : rows)
        names << row.name;
    grid->setVerticalHeaderLabels(names);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->hide();
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    for (int i = 0; i < count; ++i) {
        const HrvStatRow& row = rows[i];
        const QString texts[] = {row.name, row.valueText(1), row.unit};
        const Qt::Alignment alignments[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft};
        for (int column = 0; column < 3; ++column) {
            auto* item = new QTableWidgetItem(texts[column]);
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            item->setTextAlignment(alignments[column] | Qt::AlignVCenter);
            if (!row.description.isEmpty())
                item->setToolTip(row.description);
            grid->setItem(i, column, item);
        }
        if (!row.description.isEmpty() && grid->verticalHeaderItem(i))
            grid->verticalHeaderItem(i)->setToolTip(row.description);
    }
    fitColumns();
    update();
}

void RRStatTable::fitColumns()
{
    // A stretched name column gave way to long values and units ("RMS…"): every column
    // gets the room of its widest text first, and the names take what is left over.
    QHeaderView* header = grid->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    const int columns = grid->columnCount();
    if (columns == 0)
        return;
    header->resizeSections(QHeaderView::ResizeToContents);
    QList<int> widths;
    int need = 0;
    for (int column = 0; column < columns; ++column) {
        widths.append(header->sectionSize(column));
        need += widths.last();
    }
    const int room = grid->viewport()->width();
    if (need <= room) {
        widths[0] += room - need;
    } else if (need > 0) {
        // Too little room for all: each column gives up the same share.
        for (int& width : widths)
            width = width * room / need;
    }
    for (int column = 0; column < columns; ++column)
        header->resizeSection(column, widths[column]);
}

bool RRStatTable::eventFilter(QObject* watched, QEvent* event)
{
    // After the event: the table may be amid laying itself out when its viewport resizes.
    if (watched == grid->viewport() && event->type() == QEvent::Resize && !fitPending) {
        fitPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                fitPending = false;
                fitColumns();
            },
            Qt::QueuedConnection);
    }
    return BaseDataSequenceWidget::eventFilter(watched, event);
}

void RRStatTable::resizeEvent(QResizeEvent* event)
{
    BaseDataSequenceWidget::resizeEvent(event);
    grid->setFixedWidth(width());
    notice->setFixedWidth(width());
    fitColumns();
}

void RRStatTable::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::StatTable);
    const int c = cell.width();
    const double height = painter->device()->height() * 0.75 - 3 * ReportMargin;
    // The notice stands in the free strip above the table; a reason too long for one line
    // goes on in as many lines as it needs, and the table starts below them.
    int top = 0;
    if (!notice->text().isEmpty()) {
        QFont bold = painter->font();
        bold.setBold(true);
        painter->save();
        painter->setFont(bold);
        painter->setPen(Qt::black);
        const int flags = Qt::AlignLeft | Qt::TextWordWrap;
        const QRect room(0, -ReportMargin, c, int(height));
        const QRect needed = painter->boundingRect(room, flags | Qt::AlignTop, notice->text());
        if (needed.height() <= ReportMargin) {
            painter->drawText(QRect(0, -ReportMargin, c, ReportMargin), flags | Qt::AlignVCenter,
                              notice->text());
        } else {
            painter->drawText(room, flags | Qt::AlignTop, notice->text());
            top = std::min(int(height / 2), needed.bottom() + 1 + ReportMargin / 4);
        }
        painter->restore();
    }
    const double x = height - top;
    const int e = c / 3;
    painter->setPen(Qt::gray);
    painter->setBrush(Qt::transparent);
    painter->drawRect(0, top, c, int(x));
    painter->drawLine(e, top, e, top + int(x));
    painter->drawLine(2 * e, top, 2 * e, top + int(x));
    const int n = grid->rowCount();
    if (n <= 0)
        return;
    const int f = int(x / n);
    const auto cellText = [this](int row, int column) {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    for (int i = 0; i < n; ++i) {
        const int g = top + int(x / n * i);
        painter->setPen(Qt::gray);
        painter->drawLine(0, g, c, g);
        painter->setPen(Qt::black);
        painter->drawText(QRect(0, g, e, f), Qt::AlignRight | Qt::AlignVCenter,
                          cellText(i, 0) + QLatin1Char(' '));
        painter->drawText(QRect(e, g, e, f), Qt::AlignRight | Qt::AlignVCenter,
                          cellText(i, 1) + QLatin1Char(' '));
        painter->drawText(QRect(2 * e, g, e, f), Qt::AlignLeft | Qt::AlignVCenter,
                          QLatin1Char(' ') + cellText(i, 2));
    }
}
