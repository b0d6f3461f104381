#pragma once

#include <QString>

// The desktop's trash: on Linux the freedesktop.org trash below the data
// folder ($XDG_DATA_HOME/Trash, files/ and info/*.trashinfo), elsewhere the
// system's recycle bin.
namespace Trash {

// Moves the file or folder to the trash; false when it stays where it was.
bool moveToTrash(const QString& path);

} // namespace Trash
