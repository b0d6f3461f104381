#pragma once

#include "analysis/report/ReportPeriod.h"
#include "files/edf/EDFReaderDepo.h"
#include "viewer/report/SpectralReportWorkbook.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class PropertyListControl;
class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class RecordSpectralExportSettings;

// The dialog that sets up and writes the spectral report of an open record: the
// generated editor of its settings, the analysis periods the settings give, check boxes
// for the rhythm-table index columns, and "Create", which writes the workbook. The
// files' readers, annotations and index columns are read once, when it is built.
class RecordSpectralExportDialog : public QDialog
{
    Q_OBJECT
public:
    // The key under which the dialog holds the files' readers.
    static inline const QString ReaderKey = QStringLiteral("rsed");
    static inline const QString DefaultFileName = QStringLiteral("SpectralReport.xlsx");

    RecordSpectralExportDialog(QString settingsFolder, QStringList files,
                               QWidget* parent = nullptr);
    ~RecordSpectralExportDialog() override;

    void loadSources(const QStringList& files);
    // Where the record ends (its Duration): the windows end there, not in the zeros that
    // fill the files' last data record.
    void setRecordSeconds(double seconds);
    void toggleZMDIndex(const QString& column, bool checked);
    void exportReport();
    QStringList columnKeys(const QStringList& channelNames) const;

    RecordSpectralExportSettings* settingsObject() const { return settings.get(); }
    QList<SpectralReportFile> reportFiles() const;
    QMap<qint64, QString> annotationMap() const { return annotations; }
    QMap<qint64, QString> gluedAnnotationMap() const { return gluedAnnotations; }
    QStringList zmdColumnNames() const { return zmdColumns; }
    QList<QCheckBox*> zmdCheckBoxes() const { return zmdBoxes; }
    QWidget* zmdPanel() const { return zmdPanelWidget; }
    double recordDuration() const { return duration; }
    QList<ReportPeriod> periodList() const { return periods; }
    bool periodsBetweenAnnotations() const { return betweenAnnotations; }
    QLabel* periodText() const { return periodLabel; }
    PropertyListControl* editor() const { return settingsEditor; }
    QPushButton* createControl() const { return createButton; }

public slots:
    void reduceAnns();

private:
    QStringList files;
    QMap<qint64, QString> annotations;
    QMap<qint64, QString> gluedAnnotations;
    QStringList zmdColumns;
    std::vector<EDFReaderLease> readers;
    QStringList marks;
    std::unique_ptr<RecordSpectralExportSettings> settings;
    double duration = 0;
    QList<ReportPeriod> periods;
    bool betweenAnnotations = false;
    QLabel* periodLabel = nullptr;
    PropertyListControl* settingsEditor = nullptr;
    QWidget* zmdPanelWidget = nullptr;
    QVBoxLayout* zmdLayout = nullptr;
    QList<QCheckBox*> zmdBoxes;
    QPushButton* createButton = nullptr;
};
