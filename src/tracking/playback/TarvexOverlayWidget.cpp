/*
 * Holds one record of the frame file at a time: showFrame reads it and draw paints what is held. A
 * hidden widget skips the read, so showEvent repeats it for the current frame.
 */
#include "tracking/playback/TarvexOverlayWidget.h"

#include "tracking/files/TrackRecordFile.h"

#include <QPainter>

const QColor TarvexOverlayWidget::MarkerAColor(0x77, 0xBB, 0x11);
const QColor TarvexOverlayWidget::MarkerBColor(0xBB, 0x55, 0x11);

TarvexOverlayWidget::TarvexOverlayWidget(QWidget* parent) : PlayableOverlay(parent)
{
}

void TarvexOverlayWidget::clearData()
{
    record = BlobFrameRecord();
}

void TarvexOverlayWidget::showEvent(QShowEvent* event)
{
    PlayableOverlay::showEvent(event);
    showFrame(currentFrame());
}

void TarvexOverlayWidget::showFrame(int frame)
{
    if (!isVisible())
        return;
    TrackRecordFile* file = recordFile();
    // While the point loader walks the file, the record shown stays.
    if (file && !file->isBusy()) {
        BlobFrameRecord read;
        // A failed read stores an empty record, so the mask of the frame before is not left under
        // the new one.
        record = file->read(frameKey(frame), read) ? read : BlobFrameRecord();
    }
    update();
}

void TarvexOverlayWidget::draw(QPainter* painter)
{
    if (record.valid) {
        const QRect box = record.rect();
        painter->setOpacity(MaskOpacity);
        const QImage mask = record.image();
        if (!mask.isNull()) {
            // A picture of another size than the box is the mask of the whole frame.
            const QRect target =
                mask.size() == box.size() ? box : QRect(QPoint(0, 0), videoSize());
            painter->drawImage(target, mask);
        }
        // Half opacity is for the mask alone; the markers are painted solid.
        painter->setOpacity(1);
        painter->setPen(Qt::NoPen);
        // The painter is scaled already, so dividing by the scale keeps the markers at one size on
        // screen: at scale 0.5 the radius is 10 video pixels, which makes 5 on screen.
        const qreal radius = MarkerScreenRadius / (scale() > 0 ? scale() : 1);
        if (BlobFrameRecord::isPresent(record.auxPointA())) {
            painter->setBrush(MarkerAColor);
            painter->drawEllipse(QPointF(record.auxPointA()), radius, radius);
        }
        if (BlobFrameRecord::isPresent(record.auxPointB())) {
            painter->setBrush(MarkerBColor);
            painter->drawEllipse(QPointF(record.auxPointB()), radius, radius);
        }
    }
    painter->end();
}
