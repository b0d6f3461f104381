#pragma once

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

class QFontMetrics;
class QPainter;

// The latest amplitude spectra of a device: one strip of bars per channel over a common
// frequency axis and one value scale that follows each new set of spectra, bars coloured
// by rhythm band, with an optional legend of the standard rhythms and a hover readout.
class BaseSpectrumViewerWidget : public QWidget
{
    Q_OBJECT
public:
    // What a paint derives from the size, font and settings; rebuilt only when dirty.
    struct Layout
    {
        float range = 0;        // shown frequencies, Hz
        int bins = 0;           // shown bins
        float pixelsPerBin = 0;
        int labelWidth = 0;     // channel-name column; the plot starts here
        int plotWidth = 0;
        int plotBottom = 0;
        int lineHeight = 0;
        int rowHeight = 0;
        int barWidth = 1;
        int highestBar = 0;
        float labelStep = 0;    // Hz between frequency labels
        float labelSpacing = 0; // pixels between frequency labels
        bool fractionalLabelStep = false;
        int unitX = 0;
        int unitWidth = 0;
        QString unitSuffix;
        QList<QColor> binColors;
    };

    // The value grid of one paint: its step, how many steps reach the scale top, and
    // their spacing in pixels; count 0 leaves grid and scale label out.
    struct ValueGrid
    {
        double step = 0;
        int count = 0;
        double spacing = 0;
    };

    explicit BaseSpectrumViewerWidget(QWidget* parent = nullptr);

    void setChannelNames(const QStringList& names);
    void setSpectra(const QList<QList<float>>& spectra);
    void setSamplingRate(float hz);
    void setMaxFrequency(float hz);
    // A step of 0 or less is kept as 0.0001.
    void setFrequencyStep(float hz);
    void setShowRhythms(bool show);
    void setUseChannelBrushes(bool use);
    void setTextColor(QColor color);
    void setSubTextColor(QColor color);

    // These take effect at the next paint.
    void setTopOffset(int pixels);
    void setAxisColor(QColor color) { axis = color; }
    void setFrequencyGridColor(QColor color) { frequencyGrid = color; }
    void setValueGridColor(QColor color) { valueGrid = color; }
    void setBackgroundColor(QColor color) { background = color; }

    QList<QList<float>> spectra() const { return values; }
    QStringList channelNames() const { return allNames; }
    float samplingRate() const { return rate; }
    float maxFrequency() const { return maximumFrequency; }
    float frequencyStep() const { return step; }
    bool showRhythms() const { return rhythmsShown; }
    bool useChannelBrushes() const { return bandColors; }
    int topOffset() const { return offset; }
    QColor axisColor() const { return axis; }
    QColor frequencyGridColor() const { return frequencyGrid; }
    QColor valueGridColor() const { return valueGrid; }
    QColor backgroundColor() const { return background; }
    QColor textColor() const { return text; }
    QColor subTextColor() const { return subText; }
    // The layout of the last paint.
    const Layout& layout() const { return cached; }
    // The three lines of the hover box at a point of the widget; empty when none shows.
    QStringList hoverLines(QPoint position) const;

    static QColor BandColor(float hz);
    static QColor PlainBarColor();
    // The top of the value scale for the largest value.
    static double ScaleTop(double largest);
    static ValueGrid GridFor(double top, int rowHeight, int lineHeight);
    // A grid label: values above 1000 in "K", above a million in "M"; once shortened or
    // with a fractional step, labels keep one decimal.
    static QString GridLabel(double value, bool fractionalStep, bool& oneDecimal);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void computeLayout(const QFontMetrics& metrics);
    void drawLegend(QPainter& painter, int lineHeight);
    void drawHover(QPainter& painter);
    void drawBacked(QPainter& painter, const QRect& box, const QString& label) const;

    int offset = 0;
    QColor axis = QColor(0x99, 0x99, 0x99);
    QColor frequencyGrid = QColor(0xCC, 0xCC, 0xCC);
    QColor valueGrid = QColor(0xEE, 0xEE, 0xEE);
    QColor background = Qt::transparent;
    QColor text = Qt::black;
    QColor subText = QColor(0xBB, 0xBB, 0xBB);
    float step = 0.2f;
    float rate = 125;
    float maximumFrequency = 60;
    bool rhythmsShown = true;
    QList<QList<float>> values;
    QStringList visibleNames;
    QStringList allNames;
    bool bandColors = true;

    bool dirty = true;
    Layout cached;
    QList<QList<float>> working;
    bool mouseInside = false;
};
