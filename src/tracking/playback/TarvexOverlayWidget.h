#pragma once

#include "tracking/files/BlobFrameRecord.h"
#include "tracking/playback/PlayableOverlay.h"

// What the tracker saw in the frame shown: its mask picture at half opacity and
// the record's extra marker points.
class TarvexOverlayWidget : public PlayableOverlay
{
    Q_OBJECT
public:
    static constexpr qreal MaskOpacity = 0.5;
    static constexpr qreal MarkerScreenRadius = 5;
    static const QColor MarkerAColor;
    static const QColor MarkerBColor;

    explicit TarvexOverlayWidget(QWidget* parent = nullptr);

    // The record of the frame shown; not valid when it could not be read.
    const BlobFrameRecord& currentRecord() const { return record; }

protected:
    // A hidden overlay reads nothing, so it catches up with the frame when shown.
    void showEvent(QShowEvent* event) override;
    void draw(QPainter* painter) override;
    void showFrame(int frame) override;
    void clearData() override;

private:
    BlobFrameRecord record;
};
