#pragma once

#include "frame/studio/AbstractPage.h"

#include <QPointer>
#include <QString>
#include <QStringList>

class AbstractSettings;
class NFileTreeModel;
class NTreeItem;
class NTreeWidget;
class QPushButton;
class QSplitter;
class QuendorRecordViewer;

// The tab page of the tracking records: the records folder as a tree of the
// recordings' experiment files with their subject and comment, and the tracking
// record viewer for the rows selected.
class PageQuendorDatabase : public AbstractPage
{
    Q_OBJECT
public:
    static constexpr const char* Name = "QuendorDatabase";
    static constexpr const char* Icon = ":/images/quendor-db.svg";
    // Item columns beside the file tree's own title.
    static constexpr const char* NameColumn = "Name";
    static constexpr const char* CommentColumn = "Comment";

    explicit PageQuendorDatabase(QWidget* parent = nullptr);
    ~PageQuendorDatabase() override;

    QString name() const override;
    void init() override;
    bool fillMenu(QMenu* menu) override;

    // Set before init: the folder listed and the settings of the overlay choice.
    void setRecordsFolder(const QString& folder) { recordsPath = folder; }
    QString recordsFolder() const { return recordsPath; }
    void setOverlaySettings(AbstractSettings* settings);

    NTreeWidget* treeWidget() const { return tree; }
    NFileTreeModel* treeModel() const { return model; }
    QuendorRecordViewer* recordViewer() const { return viewer; }
    QPushButton* reloadButton() const { return reload; }
    QSplitter* splitter() const { return panes; }
    bool isDirty() const { return dirty; }

    // The subject and comment of an experiment file; empty when it cannot be read.
    static void readExperiment(const QString& path, QString& subject, QString& comment);

public slots:
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showSelection();
    void fillExperimentItem(const QString& file, NTreeItem* item);
    // The width of the tree's pane that shows all of its columns.
    int treePaneWidth() const;

    NTreeWidget* tree = nullptr;
    NFileTreeModel* model = nullptr;
    QuendorRecordViewer* viewer = nullptr;
    QPushButton* reload = nullptr;
    QSplitter* panes = nullptr;
    QPointer<AbstractSettings> overlaySettings;
    QString recordsPath;
    bool dirty = true;
};
