#pragma once

#include <QSize>
#include <QWidget>

class QPainter;

// A transparent layer over a played video that draws in the video's pixel
// coordinates: the placement says where the picture lies in the widget and how
// much it is scaled.
class VideoOverlayWidget : public QWidget
{
    Q_OBJECT
public:
    explicit VideoOverlayWidget(QWidget* parent = nullptr);

    void setVideoSize(QSize size);
    void setPlacement(float scale, int left, int top);

    QSize videoSize() const { return video; }
    float scale() const { return scaleFactor; }
    int leftOffset() const { return left; }
    int topOffset() const { return top; }

    QSize sizeHint() const override { return video; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Paints in video pixels; the painter is placed and scaled already.
    virtual void draw(QPainter* painter) = 0;

private:
    float scaleFactor = 1;
    QSize video;
    int left = 0;
    int top = 0;
};
