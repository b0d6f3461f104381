/*
 * Fills a tree with the subfolders and files of one folder and carries the user's renames and
 * deletions over to the disk. Rather than patching single items, it reads the folder again after a
 * change and makes new items. The widget's signals enter through handleAction and handleEdit,
 * which choose the work by action id, column and item type. Before files are touched, signals that
 * pass a path list by reference let receivers add companion files and release what they hold.
 * Since a rebuild replaces the items, the work is done on paths and titles, not on item pointers.
 */
#include "widgets/filetree/NFileTreeModel.h"

#include "core/app/AppHelper.h"
#include "core/console/GlobalConsole.h"
#include "core/files/FileUtilities.h"
#include "core/platform/Trash.h"
#include "widgets/filetree/FileTreeIds.h"
#include "widgets/filetree/PathRenamer.h"
#include "widgets/tree/NTreeItem.h"
#include "widgets/tree/NTreeWidget.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString LineBreak = QStringLiteral("\r\n");

// Looks the text up in the translation context "Generic"; without a translation Qt hands back the
// text itself.
QString generic(const char* text)
{
    return QCoreApplication::translate("Generic", text);
}

void warn(const QString& text)
{
    AppHelper::warningMessage(text, QString(), QMessageBox::Warning);
}

// Schedules the children before their parent, while the parent's list can still be walked.
// deleteLater frees an item only once the event loop runs again, so a handler further up the call
// stack can still read it.
void retire(NTreeItem* item)
{
    for (NTreeItem* child : item->items())
        retire(child);
    item->deleteLater();
}

// The file name with the title replaced, a leading occurrence first; confined
// to the name, so folders and suffixes that hold the same text stay. Empty when
// the name does not hold the title.
QString renamedPath(const QString& path, const QString& oldTitle, const QString& newTitle)
{
    const QFileInfo info(path);
    QString name = info.fileName();
    // With song renamed to tune, /song/my song.edf has the name "my song.edf"; the title is found
    // at 3 and the name becomes "my tune.edf", while the folder /song stays. An empty old title
    // would match at 0 and put the new one in front, hence the test below.
    const qsizetype at = name.startsWith(oldTitle) ? 0 : name.indexOf(oldTitle);
    if (oldTitle.isEmpty() || at < 0)
        return QString();
    name.replace(at, oldTitle.size(), newTitle);
    return FileUtilities::FolderSlash(info.path()) + name;
}

// A leading dot hides the entry (and a record's companions) from the tree, which
// lists no hidden names, while it stays on disk.
bool makesHidden(const QString& title)
{
    return title.startsWith(QLatin1Char('.'));
}

} // namespace

NFileTreeModel::NFileTreeModel(QString folder, QList<NFileKind> kinds, QObject* parent)
    : NTreeModel(parent), fileKinds(std::move(kinds)), rootFolder(std::move(folder))
{
    // A kind "edf" becomes the filter "*.edf". With no kinds the list stays empty, and QDir then
    // lists files of every name.
    for (const NFileKind& kind : std::as_const(fileKinds))
        nameFilters.append(QStringLiteral("*.") + kind.suffix.toLower());
    addColumn(FileTreeIds::TitleColumn, generic("Title"), Qt::ItemIsEditable);
    setCheckable(true);
    setTypeIcon(FileTreeIds::RootFolderType, QStringLiteral(":/icons/home.svg"));
    setTypeIcon(FileTreeIds::FolderType, QStringLiteral(":/icons/folder.svg"));
    const QString folderIcon = QStringLiteral(":/icons/folder.svg");
    const QString deleteIcon = QStringLiteral(":/icons/delete.svg");
    for (const QString& type :
         {FileTreeIds::RootFolderType, FileTreeIds::FolderType, FileTreeIds::FileType})
        addTypeActionOf(type, FileTreeIds::ShowInExplorerAction,
                        QT_TRANSLATE_NOOP("Generic", "Show in explorer"), folderIcon);
    for (const QString& type : {FileTreeIds::FolderType, FileTreeIds::FileType})
        addTypeActionOf(type, FileTreeIds::DeleteAction,
                        QT_TRANSLATE_NOOP("Generic", "Move to trash"), deleteIcon);
}

NFileTreeModel::~NFileTreeModel()
{
    // The connections go first, so that no signal of the widget reaches a model that is being
    // taken down. The actions go last, after the items of the tree.
    connections.clear();
    clear(true);
    qDeleteAll(ownActions);
}

void NFileTreeModel::addTypeActionOf(const QString& type, const QString& id, const char* title,
                                     const QString& icon)
{
    // The title is translated here, once, at construction. ownActions keeps the pointer because
    // the destructor deletes the actions.
    auto* action = new NTreeItemAction(id, generic(title), icon, -1);
    ownActions.append(action);
    addTypeAction(type, action);
}

// Replaces the widget the model listens to; the old connections are dropped first, and null just
// detaches the model.
void NFileTreeModel::setTreeWidget(NTreeWidget* value)
{
    connections.clear();
    widget = value;
    if (!value)
        return;
    connections << connect(value, &NTreeWidget::actionInvoked, this,
                           &NFileTreeModel::handleAction);
    // The connection must be direct: the handler answers through the reference good, which the
    // sender can read only after the call. The context object is the widget, so Qt would not end
    // the connection with the model; clearing connections does that.
    connections << connect(
        value, &NTreeWidget::itemEdited, value,
        [this](NTreeItem* item, QString column, QString newValue, bool& good) {
            handleEdit(item, column, newValue, good);
        },
        Qt::DirectConnection);
}

void NFileTreeModel::rebuild()
{
    // The old top items are noted before clear(false) takes them out of the model, as they are
    // retired only after the new tree is in place.
    const QList<NTreeItem*> previous = items();
    clear(false);
    auto* root = new NTreeItem(rootFolder, FileTreeIds::RootFolderType);
    root->setValue(FileTreeIds::TitleColumn, tr("Root folder"));
    root->setFlag(NTreeItem::DropEnabled | NTreeItem::Expanded, true);
    // The whole subtree is built before the root joins the model, so receivers of onFileParsed get
    // items whose root is not in the model yet.
    parseFolder(root, rootFolder);
    addItem(root);
    for (NTreeItem* item : previous)
        retire(item);
    emit rebuilt();
}

// Adds the content of a folder below parent, or at the top level when parent is null. Subfolders
// come before files, both sorted by name without regard to case, and each subfolder is filled
// before it is added.
void NFileTreeModel::parseFolder(NTreeCollection* parent, QString folder)
{
    NTreeCollection* target = parent ? parent : this;
    folder = FileUtilities::FolderSlash(folder);
    const QDir dir(folder);
    // Hidden entries are left out because QDir::Hidden is not asked for; the rename checks for a
    // leading dot rely on this.
    const QStringList folders =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : folders) {
        auto* item = new NTreeItem(folder + name, FileTreeIds::FolderType);
        item->setValue(FileTreeIds::TitleColumn, name);
        item->setFlag(NTreeItem::Editable | NTreeItem::SelectChildren | NTreeItem::DragEnabled
                          | NTreeItem::DropEnabled,
                      true);
        parseFolder(item, item->id());
        target->addItem(item);
    }
    QStringList paths;
    const QStringList files =
        dir.entryList(nameFilters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : files)
        if (name != QStringLiteral(".") && name != QStringLiteral(".."))
            paths.append(folder + name);
    parseFile(parent, paths);
}

void NFileTreeModel::parseFile(NTreeCollection* parent, QStringList paths)
{
    NTreeCollection* target = parent ? parent : this;
    for (const QString& path : std::as_const(paths)) {
        QString icon;
        if (!fileKinds.isEmpty()) {
            const QString suffix = QFileInfo(path).suffix().toLower();
            // Only the file's suffix is lowered here, so "A.EDF" matches the kind "edf", but a
            // kind has to be given in lower case to match. A file without a matching kind gets no
            // item.
            const auto kind = std::find_if(fileKinds.cbegin(), fileKinds.cend(),
                                           [&](const NFileKind& k) { return k.suffix == suffix; });
            if (kind == fileKinds.cend())
                continue;
            icon = kind->icon;
        }
        auto* item = new NTreeItem(path, FileTreeIds::FileType);
        if (!icon.isEmpty())
            item->setIcon(icon);
        // A later rename looks for this title inside the file name, so it has to remain a literal
        // part of that name.
        item->setValue(FileTreeIds::TitleColumn, FileUtilities::filename(path, showExtensions));
        item->setFlag(NTreeItem::Editable | NTreeItem::SelectChildren | NTreeItem::DragEnabled,
                      true);
        target->addItem(item);
        emit onFileParsed(path, item);
    }
}

void NFileTreeModel::handleAction(NTreeItem* item, NTreeItemAction* action)
{
    if (!item || !action)
        return;
    // Only the texts from here on: a rebuild while a box is open retires the item.
    const QString path = item->id();
    const QString type = item->type();
    const QString id = action->id;
    if (id == FileTreeIds::ShowInExplorerAction)
        AppHelper::showInFolder(path);
    else if (id == FileTreeIds::DeleteAction)
        moveToTrash(path, type);
    else
        emit onAction(id, path);
}

void NFileTreeModel::moveToTrash(const QString& path, const QString& type)
{
    QStringList paths;
    // A folder is moved as a whole further down; the files listed here only tell the receivers of
    // onBeforeDelete what goes with it.
    if (type == FileTreeIds::FolderType)
        paths = FileUtilities::getFilesOfType(path, QStringLiteral("edf"), true, true);
    else if (type == FileTreeIds::FileType)
        paths.append(path);
    // A file goes with the files that belong to it, and the question names every one.
    QStringList named{path};
    if (type == FileTreeIds::FileType) {
        emit companionFiles(paths);
        // Several receivers may name the same companion; each path should appear once in the
        // question.
        paths.removeDuplicates();
        named = paths;
    }
    if (!AppHelper::confirmDialog(generic("Move to trash"),
                                  generic("Move to trash") + QStringLiteral(":\n")
                                      + named.join(QLatin1Char('\n')),
                                  QMessageBox::Information))
        return;
    // Sent only after the user agreed, so receivers do not let go of files that stay.
    emit onBeforeDelete(paths);

    if (type == FileTreeIds::FolderType) {
        if (!Trash::moveToTrash(path)) {
            warn(generic("Cannot remove this folder"));
            return;
        }
        rebuild();
        return;
    }
    // A failure does not stop the loop: the other files are still moved, the failed ones are
    // reported together, and the rebuild shows whatever is left.
    QStringList failed;
    for (const QString& file : std::as_const(paths)) {
        // A companion a receiver named that is not there has nothing to lose.
        if (!QFileInfo::exists(file))
            continue;
        const bool moved = Trash::moveToTrash(file);
        qDebug() << "REMOVE" << file << moved;
        if (!moved)
            failed.append(file);
    }
    if (!failed.isEmpty())
        warn(tr("Cannot move to trash") + QLatin1Char(':') + LineBreak
             + failed.join(LineBreak));
    rebuild();
}

// Routes an edited title to the rename for its item type; the root and other columns are ignored.
// The renames only ever set good to true, so a refusal leaves it as the sender passed it.
void NFileTreeModel::handleEdit(NTreeItem* item, const QString& column, const QString& newValue,
                                bool& good)
{
    if (!item || column != FileTreeIds::TitleColumn)
        return;
    const QString oldTitle = item->value(FileTreeIds::TitleColumn).toString();
    if (item->type() == FileTreeIds::FolderType)
        renameFolder(item->id(), oldTitle, newValue, good);
    else if (item->type() == FileTreeIds::FileType)
        renameFile(item->id(), oldTitle, newValue, good);
}

void NFileTreeModel::renameFolder(const QString& path, const QString& oldTitle,
                                  const QString& newTitle, bool& good)
{
    if (newTitle == oldTitle)
        return;
    if (!FileUtilities::acceptableFileName(newTitle) || makesHidden(newTitle)) {
        warn(tr("Unacceptable title") + QLatin1Char(':') + LineBreak + newTitle);
        return;
    }
    QDir parent(path);
    if (!parent.cdUp())
        return;
    // The new folder stays beside the old one: /data/old with the title new gives /data/new.
    const QString newPath = FileUtilities::FolderSlash(parent.absolutePath()) + newTitle;
    if (QDir(newPath).exists()) {
        warn(tr("Folder already exists"));
        return;
    }
    // Receivers get the folder itself, not the files in it, and paths they add are not used here.
    QStringList paths{path};
    emit onBeforeRename(paths);
    if (!QDir().rename(path, newPath)) {
        warn(tr("Cannot rename folder") + QLatin1Char(':') + LineBreak + path + LineBreak
             + QStringLiteral("->") + LineBreak + newPath);
        return;
    }
    good = true;
    rebuild();
}

void NFileTreeModel::renameFile(const QString& path, const QString& oldTitle,
                                const QString& newTitle, bool& good)
{
    // An empty title would leave only the suffix: a hidden file the tree no longer lists.
    if (newTitle == oldTitle || newTitle.isEmpty() || makesHidden(newTitle)
        || !FileUtilities::acceptableFileName(newTitle))
        return;
    // The file leads the list and its companions follow. With the title rec changed to night,
    // rec.edf and rec_notes.txt become night.edf and night_notes.txt in one step.
    QStringList paths{path};
    emit companionFiles(paths);
    emit onBeforeRename(paths);
    paths.removeDuplicates();

    PathRenamer renamer;
    QString newId;
    QStringList moves;
    for (const QString& file : std::as_const(paths)) {
        // Missing companions are skipped, but the file itself is kept, so that the renamer reports
        // it as not found.
        if (file != path && !QFileInfo::exists(file))
            continue;
        const QString target = renamedPath(file, oldTitle, newTitle);
        // One name without the old title calls off the whole rename. Nothing has moved yet, as the
        // moves run only after this loop.
        if (target.isEmpty()) {
            warn(tr("Cannot rename file") + QLatin1Char(':') + LineBreak + file);
            return;
        }
        if (file == path)
            newId = target;
        renamer.add(file, target);
        moves << file + QStringLiteral(" -> ") + target;
    }
    if (!renamer.run()) {
        switch (renamer.problem()) {
        case PathRenamer::SourceMissing:
            warn(tr("File not found") + QLatin1Char(':') + LineBreak + renamer.problemPath());
            break;
        case PathRenamer::TargetExists:
            warn(tr("File already exists") + QLatin1Char(':') + LineBreak
                 + renamer.problemPath());
            break;
        default:
            QString text = tr("Cannot rename file") + QLatin1Char(':') + LineBreak
                + renamer.problemPath();
            if (!renamer.unrestored().isEmpty())
                text += LineBreak + LineBreak + tr("These files keep their new names")
                    + QLatin1Char(':') + LineBreak + renamer.unrestored().join(LineBreak);
            warn(text);
            break;
        }
        if (!renamer.unrestored().isEmpty()) {
            // The disk no longer matches the rows: show what is there.
            good = true;
            rebuild();
        }
        return;
    }
    // Every file that moved is named, the ones that went along with the file too.
    if (moves.size() > 1)
        GlobalConsole::writeItem(tr("Renamed together:") + QLatin1Char(' ')
                                 + moves.join(QStringLiteral("; ")));
    // The rebuild has to come before the selection, because the item with the new path exists only
    // once the folder has been read again.
    rebuild();
    good = true;
    if (widget)
        widget->selectItem(newId);
}
