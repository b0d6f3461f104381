#pragma once

#include "tracking/heatmap/HeatMapImage.h"
#include "tracking/playback/PlayableOverlayWithPoints.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QSize>

// Where the animal went over the last 100 frames, as a tapering cyan trail
// (Path), or where it stayed, as a density picture (HeatMap): of the whole record
// at frame 0, else of the frames before the current one.
class ShadowMapOverlayWidget : public PlayableOverlayWithPoints
{
    Q_OBJECT
public:
    enum OverlayView { Path = 0, HeatMap = 1 };
    Q_ENUM(OverlayView)

    static constexpr int TrailFrames = 100;
    static constexpr int HeatMapRadius = 24;
    static constexpr int HeatMapPalette = 3;
    static constexpr float HeatMapOpacity = 0.8f;

    explicit ShadowMapOverlayWidget(QWidget* parent = nullptr);

    // The owner repaints by showing the widget.
    void setView(OverlayView value) { view = value; }
    OverlayView currentView() const { return view; }

    // The ranges [first, end) of the points shown at a frame, before they are cut
    // to the points there are.
    static std::pair<int, int> trailRange(int frame);
    static std::pair<int, int> heatMapRange(int frame, int pointCount);
    // The pen width of the trail segment that ends at point i of the trail.
    static int trailWidth(int i);

    // The heat map as painted last, at the mask's resolution; null before.
    QImage heatMapPicture() const { return heatMap; }
    // The size the heat map is rendered at: the mask's, each side that is 0 the video's.
    QSize heatMapSize() const;
    const HeatMapImage& heatMapImage() const { return generator; }

protected:
    void draw(QPainter* painter) override;
    void showFrame(int frame) override;
    void clearData() override;

private:
    void drawHeatMap(QPainter* painter, const QList<QPoint>& points);
    void drawPath(QPainter* painter, const QList<QPoint>& points);

    HeatMapImage generator{HeatMapRadius, HeatMapPalette, HeatMapOpacity};
    OverlayView view = HeatMap;
    // The picture of the last slice, kept while frame and sizes stay.
    QImage heatMap;
    QImage scaledHeatMap;
    std::pair<int, int> heatMapSlice{-1, -1};
    QSize scaledFor;
};
