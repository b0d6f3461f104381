#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class FileExportData;
class QGridLayout;
class QPushButton;
class QSpinBox;

// Turns the EDF and BDF files of one recording into one ";"-separated table (".csv" or
// ".txt", the same content): the files are rows to tick, the sampling rate of the table
// is chosen, and the table is written where the person says. The record page shows it in
// its "Export to spreadsheet" dialog.
class DataExportWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DataExportWidget(QWidget* parent = nullptr);
    ~DataExportWidget() override;

    // LastDataExportPath when it names a folder, else the documents folder, with the
    // experiment name appended.
    QString defaultExportPath() const;
    QString exportPath() const { return path; }
    const QList<FileExportData*>& rows() const { return files; }
    QPushButton* exportControl() const { return exportButton; }
    QPushButton* pathControl() const { return pathButton; }
    QSpinBox* rateControl() const { return rateBox; }
    // The record's Duration when its description has one: where its files' samples end
    // within their last data records.
    void setRecordSeconds(double seconds) { recordSeconds = seconds; }

public slots:
    void setFiles(QString expName, QStringList paths);
    void rebuildTable();
    void checkExportButton();
    void chooseExportPath();
    void performExport();

signals:
    void closing();

private:
    double highestRate = 0;
    double recordSeconds = 0;
    QList<FileExportData*> files;
    QList<QWidget*> tableWidgets;
    QPushButton* exportButton = nullptr;
    QPushButton* pathButton = nullptr;
    QGridLayout* grid = nullptr;
    QString path;
    QString experimentName;
    QSpinBox* rateBox = nullptr;
    ConnectionHelper boxConnections;
    bool pickedInDialog = false;
};
