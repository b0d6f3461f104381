/*
 * Defines the string keys for a file tree's column, entry types and actions. They are built during
 * static initialisation, so initialisers elsewhere must not read them.
 */
#include "widgets/filetree/FileTreeIds.h"

namespace FileTreeIds {

const QString TitleColumn = QStringLiteral("title");
const QString RootFolderType = QStringLiteral("root-folder");
const QString FolderType = QStringLiteral("folder");
const QString FileType = QStringLiteral("file");
const QString ShowInExplorerAction = QStringLiteral("showInExplorer");
const QString DeleteAction = QStringLiteral("delete");
const QString RenameAction = QStringLiteral("rename");

} // namespace FileTreeIds
