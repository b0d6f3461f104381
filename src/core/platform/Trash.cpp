#include "core/platform/Trash.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Trash {

bool moveToTrash(const QString& path)
{
#ifndef Q_OS_WIN
    // The toolkit, when it cannot establish the home trash, fills the current
    // folder with files/ and info/ instead; a fresh home may lack even the data folder.
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#endif
    return QFile::moveToTrash(path);
}

} // namespace Trash
