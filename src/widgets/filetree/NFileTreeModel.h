#pragma once

#include "core/connections/ConnectionHelper.h"
#include "widgets/tree/NTreeModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class NTreeItem;
class NTreeWidget;

// One kind of file a file tree lists: its suffix (lower case, no dot) and icon.
struct NFileKind
{
    QString suffix;
    QString name; // not read; callers pass the suffix again
    QString icon;
};

// A tree model that mirrors a folder on disk: a root item, one item per
// subfolder and one per file of the wanted kinds, ids being full paths. In its
// tree widget the user renames items in place, moves them to the trash and
// shows them in the file manager; other actions go to the owner by onAction.
class NFileTreeModel : public NTreeModel
{
    Q_OBJECT
public:
    NFileTreeModel(QString rootFolder, QList<NFileKind> fileKinds, QObject* parent = nullptr);
    // Deletes the items of the current tree.
    ~NFileTreeModel() override;

    // Takes effect at the next rebuild.
    void setShowExtensions(bool value) { showExtensions = value; }
    void setTreeWidget(NTreeWidget* widget);
    QString getRootFolder() const { return rootFolder; }

public slots:
    // Reads the folder again. The previous items stay valid until control is
    // back in the event loop, since the handler that caused the rebuild may hold one.
    void rebuild();

signals:
    void onFileParsed(QString file, NTreeItem* fileItem);
    // Receivers (connected directly) add the paths of the files that go with the ones given,
    // before the user is asked; a move to the trash names them all.
    void companionFiles(QStringList& paths);
    // Receivers (connected directly) may add the paths of companion files, and let go of
    // the files before they move.
    void onBeforeDelete(QStringList& paths);
    void onBeforeRename(QStringList& paths);
    void onAction(QString action, QString itemId);

protected:
    void parseFolder(NTreeCollection* parent, QString folder);
    virtual void parseFile(NTreeCollection* parent, QStringList paths);

private:
    void handleAction(NTreeItem* item, NTreeItemAction* action);
    void handleEdit(NTreeItem* item, const QString& column, const QString& newValue, bool& good);
    void moveToTrash(const QString& path, const QString& type);
    void renameFolder(const QString& path, const QString& oldTitle, const QString& newTitle,
                      bool& good);
    void renameFile(const QString& path, const QString& oldTitle, const QString& newTitle,
                    bool& good);
    void addTypeActionOf(const QString& type, const QString& id, const char* title,
                         const QString& icon);

    QList<NFileKind> fileKinds;
    QString rootFolder;
    QStringList nameFilters;
    bool showExtensions = false;
    ConnectionHelper connections;
    QPointer<NTreeWidget> widget;
    QList<NTreeItemAction*> ownActions;
};
