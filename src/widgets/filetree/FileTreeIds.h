#pragma once

#include <QString>

// Fixed identifiers of the file tree's column, item types and context actions,
// shared by the model that builds the tree and the handlers that react to it.
// They compare case-sensitively.
namespace FileTreeIds {

// The only column: the item's display name; editing it renames the item.
extern const QString TitleColumn;     // "title"

extern const QString RootFolderType;  // "root-folder"
extern const QString FolderType;      // "folder"
extern const QString FileType;        // "file"

extern const QString ShowInExplorerAction; // "showInExplorer"
extern const QString DeleteAction;         // "delete": move to the trash
// Not offered by any item type; renaming goes through the title column.
extern const QString RenameAction;         // "rename"

} // namespace FileTreeIds
