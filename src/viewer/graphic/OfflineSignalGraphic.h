#pragma once

#include "core/connections/ConnectionHelper.h"
#include "files/edf/EDFReaderDepo.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class EDFReader;
class NTimer;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollBar;
class SignalGraphic;
class VisualMontageSelectorButton;

// One recorded EDF or BDF file as a scrollable multichannel trace. The plot gets only
// the window of samples that fits its width, read from the shared reader cache; a
// companion file of the same recording (the device's accelerometer file) can be drawn
// over it by a second, transparent plot. Every trigger (scroll, resize, montage, cursor,
// show, file) only requests a redraw, so bursts collapse into one read per 100 ms.
class OfflineSignalGraphic : public QWidget
{
    Q_OBJECT
public:
    explicit OfflineSignalGraphic(bool withScrollBar = true, QWidget* parent = nullptr);
    ~OfflineSignalGraphic() override;

    // How long a requested redraw waits for further requests.
    static constexpr int RedrawDelayMs = 100;

    // Opens the main file, its reader held under the owner key; false (the graphic left
    // empty, openProblem() saying why) for a missing file, one that is not EDF or BDF, or
    // one the reader cannot open.
    bool setFile(const QString& path, const QString& ownerKey);
    // Opens the companion file drawn over the main plot; false changes nothing.
    bool openSubFile(const QString& path, const QString& ownerKey);

    // The samples of a window, one list per channel; cut at the end of the file.
    static QList<QList<float>> readWindow(EDFReader* reader, double startSeconds,
                                          double lengthSeconds);
    // The same into window, whose lists keep their storage from window to window.
    static void readWindow(EDFReader* reader, double startSeconds, double lengthSeconds,
                           QList<QList<float>>& window);
    // Every channel over the file's first second (less when the file is shorter).
    QList<QList<float>> readFirstSecond() const;
    static void applyThemeColors(SignalGraphic* graphic);

    void requestRedraw();
    void setPosition(double seconds);
    double position() const;
    double startSecond() const { return start; }
    int durationSeconds() const { return duration; }
    QString path() const { return filePath; }
    QString title() const { return titleText; }
    QList<QList<float>> currentData() const { return current; }
    double samplingRate() const { return rate; }
    QStringList channelNames() const { return names; }
    // The annotations the plot draws (synchronisation marks left out).
    QMap<qint64, QString> annotations() const { return drawnAnnotations; }
    // Why the last setFile failed, or what the reader warns of; empty when nothing.
    QString openProblem() const { return problem; }

    void setDurationSeconds(double seconds);
    // The title may carry HTML spans: its parts must be escaped by the caller.
    void setTitle(const QString& text);
    void setInfoText(const QString& text);
    // At the index of the header row, or at its end for a negative index.
    void addHeaderWidget(QWidget* widget, int index);

    void setSpeed(double millimetresPerSecond);
    void setYScale(double unitsPerMm);
    void setSubGraphicScale(double yScale, bool visible);
    void setAntialiasing(bool on);
    void setMeasureUnits(const QMap<QString, double>& unitsPerMm);
    void setEmgStyle(bool bars, float lineWidth);
    void applyEmgStyle();
    void updateScrollRange();

    // The seconds the plot's width shows at its current speed.
    double visibleSeconds() const;

    SignalGraphic* graphic() const { return mainGraphic; }
    SignalGraphic* subGraphic() const { return companionGraphic; }
    QScrollBar* scrollBar() const { return scroll; }
    QLabel* titleLabel() const { return titleBox; }
    QLabel* infoLabel() const { return infoBox; }
    QWidget* cursorLine() const { return cursor; }
    VisualMontageSelectorButton* montageButton() const { return montage; }
    bool isEmgMode() const { return emgMode; }
    bool emgBars() const { return bars; }
    double emgLineWidth() const { return lineWidth; }
    bool isRedrawPending() const;

signals:
    void durationChanged(int durationSeconds);
    void onRedraw();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void redraw();
    // Tells the plot where the title, the montage chooser and the readout lie over it, so
    // that no annotation text covers them.
    void updateLabelAreas();
    void clearFile();
    void placeCursor();
    // The plot works out what fits its width only on resize; a new speed must refit it.
    static void refit(SignalGraphic* graphic);

    SignalGraphic* mainGraphic = nullptr;
    SignalGraphic* companionGraphic = nullptr;
    QScrollBar* scroll = nullptr;
    EDFReaderLease mainReader;
    EDFReaderLease companionReader;
    int start = 0;
    int duration = 0;
    double rate = 0;
    QStringList names;
    QString filePath;
    QString titleText;
    QString ownerKey;
    QString problem;
    QMap<qint64, QString> drawnAnnotations;
    NTimer* redrawTimer = nullptr;
    QLabel* titleBox = nullptr;
    QLabel* infoBox = nullptr;
    QWidget* cursor = nullptr;
    QHBoxLayout* header = nullptr;
    ConnectionHelper connections;
    bool antialiasing = false;
    bool bars = true;
    double lineWidth = 1.0;
    bool emgMode = false;
    QList<QList<float>> current;
    QGridLayout* grid = nullptr;
    VisualMontageSelectorButton* montage = nullptr;
    // What the plots show, so that a redraw of the same window only reports itself.
    bool windowStale = true;
    // The labels over the plot moved: the window shown is drawn again, not read again.
    bool labelsMoved = false;
    QList<QRect> labelAreas;
    int drawnStart = -1;
    double drawnLength = -1;
};
