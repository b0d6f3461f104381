#pragma once

#include "core/connections/ConnectionHelper.h"
#include "hrv/SorvikaCommon.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class AbstractGridStudioSettings;
class BaseDataSequenceWidget;
class DeviationChart;
class ECGGraphic;
class Experiment;
class MenuButton;
class PoincarePlot;
class PropertyListControl;
class PulseRangeStatsViewer;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QSpinBox;
class QSplitter;
class QVBoxLayout;
class RRSpectrumWidget;
class RRStatTable;
class RhythmogrammWidget;

// The analysis screen of one belt ECG record: the ECG trace with its R peaks, the
// rhythmogram, and a row of deviation chart, Poincare plot, statistics table, RR spectrum and
// pulse ranges; the choice of the examined window of intervals, of the RR dimension and of
// the trace's scales; a "Processing" panel with the experiment's settings and "Recalc"; and
// the exports (RR intervals through the owner, TDF, the signal and a one-page report as PDF).
// The viewer never owns its experiment; callers recalculate it before setExperiment and pass
// null before they delete it.
class ECGViewer : public QWidget
{
    Q_OBJECT
public:
    explicit ECGViewer(QWidget* parent = nullptr);
    ~ECGViewer() override;

    void setExperiment(Experiment* experiment);
    Experiment* experiment() const { return shown; }
    // The RR dimension as its number (BPM = 0, MS = 1).
    void setDimension(int dimension);
    int dimension() const { return dimensionIndex; }
    void setXscale(double mmPerSecond);
    void setYscale(double uvPerMm);
    void setPoincareAutoscale(bool on);
    void setPoincareLimits(double minBpm, double maxBpm);
    // Binds the viewer to the application's settings in both directions.
    void connectSettings(AbstractGridStudioSettings* settings);
    // The header row over the top of the trace (on) or above it (off).
    void setHeaderOverlay(bool on);
    // Recalculates the experiment and rebinds the trace and every view.
    void refresh();

    // The text of the button that detects the R peaks anew, untranslated (context
    // "ECGViewer").
    static constexpr const char* RecalculateText = QT_TR_NOOP("Пересчитать");
    // The "Export" button with its two RR actions, which the caller connects.
    static QPushButton* createExportButton();
    // For each weight, the integer part of total x weight / (sum of the weights).
    static QList<int> proportionalSizes(int total, QList<double> weights);
    static QString greySpan(QString text);
    // What the report's header names the record by: the title of its record folder's
    // description, when the record is in one, the start of the recording and the file.
    static QString reportHeading(const Experiment* experiment);

    ECGGraphic* graphic() const { return ecg; }
    // Poincare plot, rhythmogram, statistics table, deviation chart, pulse ranges, spectrum.
    QList<BaseDataSequenceWidget*> views() const { return viewList; }
    PoincarePlot* poincarePlot() const { return poincare; }
    RhythmogrammWidget* rhythmogram() const { return rhythmogramView; }
    QSpinBox* rrStartBox() const { return rrStart; }
    QSpinBox* timeScaleBox() const { return timeScale; }
    QSpinBox* amplitudeScaleBox() const { return amplitudeScale; }
    QComboBox* dimensionBox() const { return dimensionChooser; }
    QLabel* patientLabel() const { return patient; }
    MenuButton* processingButton() const { return processing; }
    QPushButton* recalcButton() const { return recalcPush; }
    QPushButton* exportButton() const { return exportPush; }
    // The editor of the shown experiment's settings; null without one.
    PropertyListControl* propertyEditor() const;
    QSplitter* verticalSplitter() const { return vertical; }
    QSplitter* horizontalSplitter() const { return horizontal; }

signals:
    void updateXscale(double deltaX);
    void updateYscale(double deltaY);
    void updatePoincareAutoscale(bool on);
    void updatePoincareLimits(double minBpm, double maxBpm);
    void dimensionChanged(SorvikaCommon::DimensionRR dimension);
    void exportRRaction();
    void exportAllRRaction();
    void patientNameChanged(QString name);
    void patientCommentChanged(QString comment);

public slots:
    void fillPatientNameAndComment();

private:
    void recalculate();
    void exportTdf();
    void exportPdfReport();
    bool writePdfReport(const QString& path);
    void applyProportions();
    void showSegmentStart();
    void repaintViews();

    int dimensionIndex = 0;
    Experiment* shown = nullptr;
    ECGGraphic* ecg = nullptr;
    PoincarePlot* poincare = nullptr;
    RRStatTable* statTable = nullptr;
    RhythmogrammWidget* rhythmogramView = nullptr;
    RRSpectrumWidget* spectrum = nullptr;
    DeviationChart* deviation = nullptr;
    PulseRangeStatsViewer* pulseRange = nullptr;
    QList<BaseDataSequenceWidget*> viewList;
    QSpinBox* rrStart = nullptr;
    QSpinBox* timeScale = nullptr;
    QSpinBox* amplitudeScale = nullptr;
    QComboBox* dimensionChooser = nullptr;
    QLabel* patient = nullptr;
    MenuButton* processing = nullptr;
    QVBoxLayout* processingLayout = nullptr;
    QPushButton* recalcPush = nullptr;
    QPointer<PropertyListControl> editor;
    QPushButton* exportPush = nullptr;
    QSplitter* vertical = nullptr;
    QSplitter* horizontal = nullptr;
    QGridLayout* grid = nullptr;
    QHBoxLayout* header = nullptr;
    QHBoxLayout* toolBar = nullptr;
    QList<double> verticalWeights{0.33, 0.33, 0.33};
    ConnectionHelper connections{QString()};
};
