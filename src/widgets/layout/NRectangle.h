#pragma once

#include <QBrush>
#include <QColor>
#include <QFrame>
#include <QPainterPath>
#include <QPen>
#include <QSize>

class QGridLayout;

// A painted rectangle with a background, a one-pixel border and per-corner
// radii, which can hold one content widget.
class NRectangle : public QFrame
{
    Q_OBJECT
public:
    explicit NRectangle(QColor background = Qt::transparent, QWidget* parent = nullptr);
    // A side of 0 or less stays free; a positive one is fixed.
    NRectangle(QColor background, int width, int height, QWidget* parent = nullptr);
    NRectangle(QColor background, QColor border, unsigned short borderWidth,
               QWidget* parent = nullptr);

    void setBackground(QColor color);
    void setBorder(QColor color, unsigned short width);
    void setBorderColor(QColor color);
    void setBorderRadius(int radius);
    // Clockwise from the top-left corner; values below 1 count as 0.
    void setBorderRadius(int topLeft, int topRight, int bottomRight, int bottomLeft);
    // Replaces (and deletes) the previous content.
    void addWidget(QWidget* widget);
    QGridLayout* innerLayout() const { return inner; }

    QColor background() const { return backgroundColor; }
    QColor borderColor() const { return border; }
    unsigned short borderWidth() const { return borderLineWidth; }
    QWidget* contentWidget() const { return content; }
    bool isRounded() const { return rounded; }
    bool hasUniformRadii() const { return uniform; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QPainterPath& cornerPath(int w, int h);

    QColor backgroundColor;
    QColor border;
    unsigned short borderLineWidth = 0;
    QWidget* content = nullptr;
    QGridLayout* inner = nullptr;
    QPen pen = QPen(Qt::NoPen);
    QBrush brush = QBrush(Qt::NoBrush);
    int topLeft = 0;
    int topRight = 0;
    int bottomLeft = 0;
    int bottomRight = 0;
    bool rounded = false;
    bool uniform = true;
    QSize pathSize;
    QPainterPath path;
};
