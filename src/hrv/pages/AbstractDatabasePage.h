#pragma once

#include "frame/studio/AbstractPage.h"

#include <QString>
#include <QStringList>

#include <memory>

class NFileTreeModel;
class NTreeItem;
class NTreeWidget;
class QPushButton;
class QSplitter;
class TarvexMultiECGViewer;
struct NTreeItemAction;

// The tab page of the belt records: the records folder as a file tree, each EDF record with
// the subject and comment of its experiment file and one row per segment, and the selected
// segments in the multi ECG viewer. Segments are added and removed from the tree's context
// actions; moving a record to the trash or renaming it takes its companion files along.
class AbstractDatabasePage : public AbstractPage
{
    Q_OBJECT
public:
    static inline const QString PageName = QStringLiteral("DatabasePage");
    static inline const QString PageIcon =
        QStringLiteral(":/resources/icons/file-records-ecg.svg");
    static inline const QString SegmentType = QStringLiteral("Segment");
    static inline const QString NameColumn = QStringLiteral("Name");
    static inline const QString CommentColumn = QStringLiteral("Comment");
    // Files that belong to a record "x.edf", named by what replaces its ".edf".
    static const QStringList CompanionSuffixes;

    explicit AbstractDatabasePage(QWidget* parent = nullptr);
    ~AbstractDatabasePage() override;

    QString name() const override { return PageName; }
    void init() override;
    bool fillMenu(QMenu* menu) override;

    // The folder the tree shows; set before the first rebuild.
    void setRecordsFolder(const QString& folder) { recordsPath = folder; }
    QString recordsFolder() const { return recordsPath; }
    // The id of a record's segment row: the record path, " [S", the segment from 0 and "]".
    static QString SegmentId(const QString& record, int segment);

    NTreeWidget* treeWidget() const { return tree; }
    NFileTreeModel* fileModel() const { return model; }
    TarvexMultiECGViewer* viewer() const { return multi; }
    QPushButton* reloadButton() const { return reload; }
    QSplitter* splitter() const { return panes; }
    bool isDirty() const { return dirty; }

public slots:
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillRecordItem(const QString& file, NTreeItem* item);
    void showSelection();
    void handleAction(const QString& action, const QString& itemId);
    // Lets go of the records, then adds their companions to paths.
    void addCompanionFiles(QStringList& paths);
    // Appends to paths the files that go with the records among them (the annotation file
    // a record names, the side files of its suffixes) that exist and are not in it yet.
    static void CompanionFiles(QStringList& paths);
    void setItemValue(const QString& path, const QString& column, const QString& value);

    NTreeWidget* tree = nullptr;
    NFileTreeModel* model = nullptr;
    TarvexMultiECGViewer* multi = nullptr;
    QPushButton* reload = nullptr;
    QSplitter* panes = nullptr;
    std::unique_ptr<NTreeItemAction> addAction;
    QString recordsPath;
    bool dirty = true;
};
