#pragma once

#include "core/connections/ConnectionHelper.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class AbstractSettings;
class OverlayedVideoWidget;
class PropertyListControl;
class QLabel;
class QPushButton;
class QTableWidget;
class QuendorStats;
class TrackRecordFile;

// The right-hand pane of the tracking database: one selected record plays with
// its overlays beside its time per maze zone; several records give one row of
// zone times each. Either table is saved as an XLSX report.
class QuendorRecordViewer : public QWidget
{
    Q_OBJECT
public:
    // Companions of "quendor.exp" in its record folder.
    static constexpr const char* VideoFileName = "video.mp4";
    static constexpr const char* TrackFileName = "data.track";
    static constexpr const char* PointFileName = "data.pnts";
    // The settings property that holds the overlay choice.
    static constexpr const char* OverlaySetting = "OverlayOptions";

    // The overlay editor and choice follow the settings' "OverlayOptions" (the
    // application's settings when null); without any, the heat map stays.
    explicit QuendorRecordViewer(QWidget* parent = nullptr, AbstractSettings* settings = nullptr);
    ~QuendorRecordViewer() override;

    // Paths of experiment files ("quendor.exp"); one plays, several are tabulated.
    void setFiles(QStringList experimentFiles);
    // Total and the four zone times in seconds from (row, column) on, then the share of
    // the time without the animal in percent.
    static void fillStatsRow(QTableWidget* table, QuendorStats* stats, int row, int column);
    // Asks where to save, writes the sheet "Data" and opens the file; false when
    // cancelled or not written.
    bool exportTable(QTableWidget* table, const QString& proposedPath);

    // The save dialog (parent, caption, proposed path, filter) -> chosen path, empty
    // for cancel; tests answer without one. Empty restores the platform dialog.
    using SavePathChooser = std::function<QString(QWidget*, const QString&, const QString&,
                                                  const QString&)>;
    static void setSavePathChooser(SavePathChooser chooser);
    // What opens a written report; empty restores the file manager.
    using FileOpener = std::function<void(const QString&)>;
    static void setFileOpener(FileOpener opener);

    // Proposed paths of the two reports in the documents folder.
    QString reportPath() const;
    QString multiReportPath() const;
    QString reportName() const { return nameOfReport; }

    QTableWidget* singleTable() const { return single; }
    QTableWidget* multiTable() const { return multi; }
    OverlayedVideoWidget* videoWidget() const { return video; }
    QPushButton* reportButton() const { return report; }
    QPushButton* multiReportButton() const { return multiReport; }
    QLabel* selectionLabel() const { return selection; }
    PropertyListControl* overlayEditor() const { return optionEditor; }
    TrackRecordFile* recordFile() const { return frameFile.get(); }
    QuendorStats* recordStats() const { return stats; }

private:
    void build();
    void release();
    void showOne(const QString& experimentFile);
    void showMany(const QStringList& experimentFiles);
    void applyOverlaySetting();
    static QString companion(const QString& experimentFile, const char* name);
    static QString documentsFolder();

    QLabel* selection = nullptr;
    QPushButton* report = nullptr;
    QTableWidget* single = nullptr;
    OverlayedVideoWidget* video = nullptr;
    PropertyListControl* optionEditor = nullptr;
    QTableWidget* multi = nullptr;
    QPushButton* multiReport = nullptr;
    QPointer<AbstractSettings> settings;
    std::unique_ptr<TrackRecordFile> frameFile;
    QuendorStats* stats = nullptr;
    ConnectionHelper connections{QStringLiteral("QuendorRecordViewer")};
    QString nameOfReport;
};
