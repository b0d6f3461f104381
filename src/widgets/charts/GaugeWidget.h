#pragma once

#include <QColor>
#include <QRect>
#include <QSize>
#include <QWidget>

class QFontMetrics;

// A round gauge: a 270-degree arc filled in proportion to a value within a range, with the
// value written as a percentage in the middle and its title in the arc's open bottom.
class GaugeWidget : public QWidget
{
public:
    explicit GaugeWidget(QWidget* parent = nullptr);

    // Keeps the value as given for the text and clamped to the range for the arc.
    void setValue(float value);
    // The arc follows a new range from the next setValue.
    void setRange(float min, float max);
    // These take effect at the next repaint.
    void setBackgroundColor(QColor color);
    void setBarColor(QColor color);
    void setRoundColor(QColor color);
    void setTextColor(QColor color);
    // What the gauge shows, in the palette's text colour; also its name for screen readers.
    void setTitle(const QString& text);
    QString title() const { return titleText; }

    float getValue() const { return value; }
    float getShownValue() const { return shownValue; }

protected:
    void paintEvent(QPaintEvent* event) override;

    // The filled arc in sixteenths of a degree (negative: clockwise); 0 for a range
    // without width.
    static int SpanAngle(float shown, float minimum, float maximum);
    // Where the title goes in a gauge of this size and what of it shows there: the arc's
    // open bottom, else the free band below the arc's ends, shortened only when even the
    // whole width is too narrow.
    static QRect TitlePlace(QSize size, const QFontMetrics& metrics, const QString& title,
                            QString* shown);

private:
    float minimum = 0;
    float maximum = 100;
    float shownValue = 0;
    float value = 0;
    QColor backgroundColor = Qt::white;
    QColor barColor = QColor(0x11, 0x55, 0x99);
    QColor textColor = Qt::black;
    QColor roundColor = QColor(0xCC, 0xCC, 0xCC);
    QString titleText;
};
