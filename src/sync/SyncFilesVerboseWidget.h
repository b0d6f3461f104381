#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

class IconWidget;
class QCheckBox;
class QLabel;
class QPushButton;

// One computer on the network sync page: its name and address, whether it was
// heard of lately, a check box that enables it for syncing, and a table of
// its files per project (all, and those this computer still lacks) that
// unfolds below.
class SyncFilesVerboseWidget : public QWidget
{
    Q_OBJECT
public:
    enum FileModelState { FileModel_Unknown = 0, FileModel_Building = 1, FileModel_Ready = 2 };
    Q_ENUM(FileModelState)

    struct FileRow
    {
        int files = 0;
        int unsyncedFiles = 0;
        double sizeMb = 0;
        double unsyncedMb = 0;
    };

    // An announcement younger than this counts as a reachable computer.
    static constexpr int ConnectedAgeMs = 5000;

    explicit SyncFilesVerboseWidget(QWidget* parent = nullptr);

    QString name() const { return computerName; }
    QString address() const { return computerAddress; }
    FileModelState state() const { return modelState; }

    void setTitle(const QString& name, const QString& address);
    void setState(FileModelState state);
    void setConnected(bool connected);
    void setLastSeen(int ageMs);
    void setEnableVisible(bool visible);
    void setEnabledChecked(bool checked);
    // Stores the row; the last row of a batch renders the table.
    void setRow(const QString& rowName, int files, double sizeMb, int unsyncedFiles,
                double unsyncedMb, bool last);

    QString tableHtml() const;
    // One line per file that could not be brought up to date, with why; shown
    // below the table while there are any, folded or not.
    void setProblems(const QStringList& lines);
    QString problemsText() const;
    // One line per file kept on this computer rather than replaced, with why.
    void setNotes(const QStringList& lines);
    QString notesText() const;
    // The file coming from the computer, or where it stopped sending; empty: none.
    void setTransfer(const QString& text);
    QString transferText() const;
    bool problemsShown() const;

signals:
    void toggled(bool on);

private:
    void renderTable();
    void updateTableVisibility();
    void updateCheckTip();

    QMap<QString, FileRow> rows;
    QPushButton* expandButton;
    QLabel* titleLabel;
    IconWidget* buildingIcon;
    QLabel* connectedIcon;
    QLabel* disconnectedIcon;
    QCheckBox* enableCheck;
    QLabel* tableLabel;
    QLabel* statusLabel;
    QLabel* problemsLabel;
    QLabel* notesLabel;
    QLabel* transferLabel;
    QString computerName;
    QString computerAddress;
    FileModelState modelState = FileModel_Unknown;
};
