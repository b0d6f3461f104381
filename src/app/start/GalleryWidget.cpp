#include "app/start/GalleryWidget.h"

#include "widgets/layout/NScrollViewer.h"

#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>

GalleryWidget::GalleryWidget(QWidget* parent) : QWidget(parent)
{
    viewer = new NScrollViewer(Qt::Vertical);
    viewer->setTransparentBackground(false);
    // Tiles flow into rows; only the rows scroll.
    viewer->getScrollArea()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(viewer);
    container = new QWidget();
    viewer->add(container);
    setContentsMargins(0, 0, 0, 0);
}

void GalleryWidget::addWidget(QWidget* widget)
{
    if (!widget)
        return;
    tiles.append(widget);
    widget->setParent(this);
    relayout();
}

void GalleryWidget::setTileSize(QSize size)
{
    tile = size;
    relayout();
}

void GalleryWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void GalleryWidget::relayout()
{
    const int cellWidth = tile.width() + horizontalSpacing;
    const int cellHeight = tile.height() + verticalSpacing;
    const QMargins margins = contentsMargins();
    // The scroll area's frame and vertical scroll bar take their share of the
    // width, so the columns always fit beside the bar.
    QScrollArea* area = viewer->getScrollArea();
    const int reserved = 2 * area->frameWidth() + area->verticalScrollBar()->sizeHint().width();
    const int free = width() - margins.left() - margins.right() - margins.top()
                     - margins.bottom() + horizontalSpacing - reserved;
    columnCount = cellWidth > 0 ? free / cellWidth : 0;

    int row = 0;
    int column = 0;
    for (QWidget* item : std::as_const(tiles)) {
        if (item->parentWidget() != container)
            item->setParent(container);
        item->setGeometry(column * cellWidth, row * cellHeight, tile.width(), tile.height());
        item->setVisible(true);
        item->updateGeometry();
        if (column + 1 >= columnCount) {
            ++row;
            column = 0;
        } else {
            ++column;
        }
    }
    // Narrower than one cell there is no column, and no negative width either.
    content = QSize(qMax(0, columnCount * cellWidth - horizontalSpacing),
                    (row + 1) * cellHeight - verticalSpacing);
    container->setMinimumSize(content);
}
