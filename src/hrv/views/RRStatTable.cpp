#include "hrv/views/RRStatTable.h"

#include "hrv/experiment/Experiment.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QTableWidget>

RRStatTable::RRStatTable(QWidget* parent) : BaseDataSequenceWidget(parent)
{
    grid = new QTableWidget(this);
    grid->setFrameStyle(0);
    grid->setObjectName(QStringLiteral("transparentTable"));
    setContentWidget(grid, Qt::AlignLeft);
    setFixedWidth(200);
}

QString RRStatTable::title() const
{
    return tr("Показатели");
}

void RRStatTable::dataChanged()
{
    grid->clear();
    Experiment* experiment = data();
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
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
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
    grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    grid->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    update();
}

void RRStatTable::resizeEvent(QResizeEvent* event)
{
    BaseDataSequenceWidget::resizeEvent(event);
    grid->setFixedWidth(width());
}

void RRStatTable::paintReport(QPainter* painter)
{
    const QRect cell = beginReportCell(painter, ReportCell::StatTable);
    const int c = cell.width();
    const double x = painter->device()->height() * 0.75 - 3 * ReportMargin;
    const int e = c / 3;
    painter->setPen(Qt::gray);
    painter->setBrush(Qt::transparent);
    painter->drawRect(0, 0, c, int(x));
    painter->drawLine(e, 0, e, int(x));
    painter->drawLine(2 * e, 0, 2 * e, int(x));
    const int n = grid->rowCount();
    if (n <= 0)
        return;
    const int f = int(x / n);
    const auto cellText = [this](int row, int column) {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text().trimmed() : QString();
    };
    for (int i = 0; i < n; ++i) {
        const int g = int(x / n * i);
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
