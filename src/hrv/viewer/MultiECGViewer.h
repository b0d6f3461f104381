#pragma once

#include "hrv/SorvikaCommon.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class AbstractGridStudioSettings;
class ECGViewer;
class Experiment;
class QLabel;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class XlsxWorkbook;

// A set of belt ECG experiments, each with a selection of its segments: one experiment with at
// most one selected segment shows in the ECG viewer, more show as a summary table (a row per
// selected segment, a column per HRV index, the subject columns, then mean, dispersion and
// standard deviation). It owns the experiments it shows and exports their RR analysis. The
// pick signals let the owner supply preferences; unanswered, the defaults apply.
class MultiECGViewer : public QWidget
{
    Q_OBJECT
public:
    using Selection = QMap<Experiment*, QList<int>>;

    MultiECGViewer(ECGViewer* viewer, QWidget* parent = nullptr);
    explicit MultiECGViewer(QWidget* parent = nullptr);
    ~MultiECGViewer() override;

    // Record paths, each optionally followed by " [S<segment from 0>]".
    void setFiles(QStringList entries);
    // Takes ownership of the experiments.
    void setExperiments(QList<Experiment*> experiments, Selection selection);
    // Unbinds the viewer, then deletes the experiments.
    void clear();
    QList<Experiment*> experiments() const { return list; }
    Selection selection() const { return selected; }
    // Answers the pick signals from the application's settings and binds the viewer.
    void connectSettings(AbstractGridStudioSettings* settings);

    // Ask for a file, then write the RR analysis of the selected segments into it.
    void exportRR();
    void exportAllRR();
    // The writing of the two exports into a chosen file; false when nothing was written.
    // csv: the delimited text, else a workbook.
    bool writeRR(const QString& path, bool csv);
    bool writeAllRR(const QString& path);

    ECGViewer* viewer() const { return single; }
    QTableWidget* summaryTable() const { return table; }
    QStackedWidget* pages() const { return stack; }
    QLabel* emptyPage() const { return empty; }
    QWidget* summaryPage() const { return summary; }
    QPushButton* summaryExportButton() const { return summaryExport; }

signals:
    void updateLastExportFormat(QString format);
    void pickExportFormat(QString& format);
    void pickListNameExportFormat(SorvikaCommon::ExportListNameFormat& format);
    void pickDimension(SorvikaCommon::DimensionRR& dimension);
    void patientNameChanged(QString path, QString name);
    void patientCommentChanged(QString path, QString comment);

private:
    void buildUi();
    void buildSummaryTable();
    SorvikaCommon::DimensionRR pickedDimension();
    // The file dialog of both exports; empty when cancelled. chosen (when given) gets the
    // filter that decides the file's kind.
    QString chooseExportFile(const QStringList& filters, const QString& suffix,
                             QString* chosen = nullptr);
    // The selected segment indices of an experiment that it has, in their stored order.
    QList<int> exportedSegments(Experiment* experiment) const;
    bool hasValidProvider(Experiment* experiment) const;
    // Makes every exported segment current in turn, recalculated, and writes it.
    void forEachExportedSegment(const std::function<void(Experiment*)>& write);
    void warnInvalid(Experiment* experiment) const;
    static void warnCannotSave(const QString& path);
    bool saveWorkbook(XlsxWorkbook& workbook, const QString& path) const;
    void writeBandDefinitionsCsv(QString& text) const;
    void writeBandDefinitionsXlsx(XlsxWorkbook* workbook, int row, int column) const;
    void writeDefinitionsSheet(XlsxWorkbook* workbook) const;
    bool showsOverall() const;
    // The bands of the first experiment's template.
    HrvBandTable bandList() const;

    QList<Experiment*> list;
    Selection selected;
    ECGViewer* single = nullptr;
    QLabel* empty = nullptr;
    QTableWidget* table = nullptr;
    QWidget* summary = nullptr;
    QPushButton* summaryExport = nullptr;
    QStackedWidget* stack = nullptr;
};
