#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

class Experiment;
class GeneralDataGraphic;
class GeneralDataProvider;
class QAction;
class QMenu;
class QMouseEvent;
class QPainter;

// The ECG channels of an experiment's record with its R peaks as "R" markers, where the user
// corrects the peaks by hand: Alt+click adds one, Ctrl+click removes the nearest, and the
// right-click menu shows the values under the cursor and adds, deletes or moves a peak. Every
// correction replaces the experiment's R peaks and is announced by changed(). Ctrl+wheel and
// Alt+wheel are reported as steps of the time and amplitude scales.
class ECGGraphic : public QWidget
{
    Q_OBJECT
public:
    // Near a marker means within this many pixels of it.
    static constexpr int NearPixels = 4;

    explicit ECGGraphic(QWidget* parent = nullptr);

    void setData(Experiment* experiment);
    Experiment* data() const { return experiment; }
    void reloadMarkers();
    void clearMarkers();
    // Sample positions; -1 for "none" on either side.
    void editPeaks(qint64 removeSample, qint64 addSample);
    void selectPeak(int index);
    // Asks for a file and prints the whole record into it, each page named by heading.
    void exportPdf(QString recordPath, const QString& heading = QString());
    // Prints the whole record into a PDF file, with the notice of a damaged or unfinished
    // record on every page; false when nothing could be printed.
    bool printPdf(const QString& path, const QString& heading = QString());
    void setMmPerSecond(float value);
    void setMmPerMicrovolt(float value);

    GeneralDataGraphic* graphic() const { return graph; }
    // The sample of the R peak the next right click moves; -1 for none.
    qint64 pendingMove() const { return pendingMoveSample; }
    void setPendingMove(qint64 sample) { pendingMoveSample = sample; }
    // The hints over the hover line for the modifiers held.
    void drawEditHint(QPainter& painter, int x, int y, Qt::KeyboardModifiers modifiers);

    // Runs a context menu at a global position and returns the chosen action; the default
    // runs it modally. Tests install one that answers at once; empty restores the default.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& globalPosition)>;
    static void setMenuRunner(MenuRunner runner);

signals:
    void changed();
    void markerSelected(int index);
    void updateXscale(double deltaX);
    void updateYscale(double deltaY);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();
    void onGraphMousePress(QMouseEvent* event);
    void onGraphContextMenu(QPoint pos);
    bool hasRate() const;

    GeneralDataGraphic* graph = nullptr;
    GeneralDataProvider* provider = nullptr;
    Experiment* experiment = nullptr;
    qint64 pendingMoveSample = -1;
};
