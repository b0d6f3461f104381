#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPolygonF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

class GeneralDataProvider;
class NTimer;
class QLabel;
class QMouseEvent;
class QPainter;
class QPrinter;
class QScrollBar;

// A vertical mark at one sample of the record with a label (an R peak, an annotation).
struct GraphMarker
{
    int channel = -1; // -1: all channels
    int kind = 0;
    QString label;
};

// The channels of a recording drawn like a paper strip chart at a physical scale (mm per
// second, mm per signal unit), one row per channel, with a time grid every second, an
// optional millimetre-paper grid, markers, a hover line and a scroll bar over the record.
// It prints the whole record as consecutive pages.
class GeneralDataGraphic : public QWidget
{
    Q_OBJECT
public:
    struct Pens
    {
        QPen marker;
        QPen selectedMarker;
        QPen timeGrid;
        QPen trace;
        QPen hover;
        QPen paperMajor;
        QPen paperMinor;
        QPen text;
        QColor background;
    };
    static Pens DefaultPens();

    // What one page or screen of signals draws at the current scale, computed apart from
    // painting. x and y are pixels of the drawing area.
    struct Frame
    {
        struct MarkerLine
        {
            int x = 0;
            bool selected = false;
            QString label;
        };
        bool drawable = false;
        int rowHeight = 0;
        int half = 0;
        double pixelsPerSample = 0;
        double gridStep = 0; // one centimetre of paper
        QList<int> paperMajorX;
        QList<int> paperMinorX;
        QList<int> paperMajorY;
        QList<int> paperMinorY;
        QList<int> secondX;
        QList<QString> secondLabels;
        QStringList channelNames;
        QList<QPolygonF> traces;
        QList<MarkerLine> markerLines;
    };
    Frame frameFor(int width, int height) const;

    explicit GeneralDataGraphic(QWidget* parent = nullptr);
    ~GeneralDataGraphic() override;

    void setProvider(GeneralDataProvider* provider);
    GeneralDataProvider* provider() const { return source; }
    void relayout();

    void addMarker(int channel, int sample, QString label, bool repaint);
    void addMarkerMs(int channel, int ms, QString label, bool repaint);
    void clearMarkers();
    const QMap<int, GraphMarker>& markers() const { return marks; }
    // The position of the selected marker in the ascending key order; -1 for none.
    void setSelectedMarker(int index);
    int selectedMarker() const { return selected; }

    void setPaperGrid(bool on);
    bool paperGrid() const { return paper; }
    // Millimetres per second and per signal unit; callers relayout afterwards.
    void setMmPerSecond(double value) { mmPerSec = value; }
    void setMmPerMicrovolt(double value) { mmPerUnit = value; }
    // Microvolts per stored unit of each channel (a missing entry counts as 1), so that a
    // record stored in mV or V draws at the same paper scale as one in uV.
    void setChannelGains(const QList<double>& microvoltsPerUnit) { gains = microvoltsPerUnit; }
    double channelGain(int channel) const;
    double mmPerSecond() const { return mmPerSec; }
    double mmPerMicrovolt() const { return mmPerUnit; }
    double offsetSeconds() const { return offset; }
    double dotsPerMm() const { return dots; }
    double pixelsPerSecond() const { return pxPerSecond; }
    double visibleSeconds() const { return visible; }
    // Dots per inch to lay out with in place of the screen's physical ones; 0 follows the
    // screen.
    void setPhysicalDotsPerInch(double dpi) { fixedDpi = dpi; }

    Pens pens() const { return current; }
    void setPens(const Pens& pens);
    QScrollBar* scrollBar() const { return scroller; }
    QLabel* hoverOverlay() const { return overlay; }
    int scrollBarHeight() const { return scrollHeight; }

    void scrollToSeconds(float seconds);
    void centerOnSeconds(double seconds);
    int markerX(qint64 sample) const;
    QMap<int, GraphMarker> markersNear(int x, int tolerancePx) const;
    void valuesAt(int x, qint64& sample, double& seconds, QList<float>& values,
                  QMap<int, GraphMarker>& near, int tolerancePx) const;
    // Every page of the record at the graphic's scale with 20 mm margins; the last page may
    // be partly empty. Each page names the record by heading beside the scale and carries
    // notice (a damaged or unfinished file) at its foot. False without a provider or when
    // the printer cannot be painted on.
    bool printTo(QPrinter* printer, const QString& heading = QString(),
                 const QString& notice = QString());
    // The colour of a damaged record's notice on paper, in every ECG print.
    static inline const QColor NoticeColor{0xB0, 0x20, 0x20};
    // The scale note printed at the top of every page.
    QString scaleNote() const;

public slots:
    void drawHover();

signals:
    void markerSelected(int index);
    void onMousePressEvent(QMouseEvent* event);
    void hoverDraw(QPainter& painter, int x, int y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void drawSignals(QPainter& painter, int width, int height);
    // The heading and notice of a printed page whose signals fill area.
    void drawPageNotes(QPainter& painter, QSize area, int margin, const QString& heading,
                       const QString& notice);
    void selectMarker(int index);

    Pens current;
    GeneralDataProvider* source = nullptr;
    QScrollBar* scroller = nullptr;
    QMap<int, GraphMarker> marks;
    QList<double> gains;
    int scrollHeight = 16;
    int selected = -1;
    double mmPerSec = 10;
    double mmPerUnit = 1;
    double offset = 0;
    double dots = 96 / 25.4;
    double pxPerSecond = 10 * 96 / 25.4;
    double visible = 0;
    double fixedDpi = 0;
    bool paper = false;
    QLabel* overlay = nullptr;
    NTimer* hoverTimer = nullptr;
};
