#pragma once

#include <QColor>
#include <QSize>
#include <QWidget>

class NRectangle;
class QGridLayout;

// Keeps an inner widget at a fixed width-to-height ratio inside whatever space
// the frame gets, and reports the resulting size and its scale relative to an
// original size. A ratio of 0 sizes nothing.
class AspectRatioWidget : public QWidget
{
    Q_OBJECT
public:
    explicit AspectRatioWidget(QWidget* parent = nullptr);
    explicit AspectRatioWidget(double aspectRatio, QWidget* parent = nullptr);
    AspectRatioWidget(double width, double height, QWidget* parent = nullptr);

    void setAspectRatio(double ratio);
    // Also makes (width, height) the original size; a zero side is ignored.
    void setAspectRatio(double width, double height);
    void setAspectRatio(QSize size);
    double getAspectRatio() const { return aspectRatio; }
    double getCurrentScale() const { return currentScale; }
    QSize getOriginalSize() const { return originalSize; }

    // Deletes the previous inner widget.
    void setInnerWidget(QWidget* widget);
    void setInnerAlignment(Qt::Alignment alignment);
    void setInnerBackground(QColor color);
    void setCommonBackground(QColor color);

    NRectangle* innerRectangle() const { return innerRect; }
    QWidget* innerWidget() const { return inner; }

signals:
    void resized(int resizedWidth, int resizedHeight);
    void changedScale(double scale);
    void changedAspectRatio(double scale);
    void changedOriginalSize(double width, double height);

protected:
    void init();
    void rebuild();
    void resizeEvent(QResizeEvent* event) override;

private:
    double aspectRatio = 0;
    double currentScale = 0;
    bool hasOriginalSize = false;
    QSize originalSize;
    QWidget* inner = nullptr;
    QGridLayout* innerLayout = nullptr;
    QGridLayout* contentLayout = nullptr;
    NRectangle* innerRect = nullptr;
};
