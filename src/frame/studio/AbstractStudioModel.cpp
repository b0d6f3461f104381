#include "frame/studio/AbstractStudioModel.h"

#include "core/files/FileUtilities.h"
#include "core/server/HTWSServer.h"
#include "core/settings/NTSettings.h"
#include "widgets/theme/StyleHelper.h"

#include <QDir>
#include <QStandardPaths>

AbstractStudioModel* AbstractStudioModel::current = nullptr;

AbstractStudioModel::AbstractStudioModel(QObject* parent)
    : QObject(parent), dataFolderPath(dataFolder()), httpFolderPath(httpFolder())
{
    // A folder that cannot be made shows up when settings or server write there.
    FileUtilities::createIfNotExists(dataFolderPath);
    FileUtilities::createIfNotExists(httpFolderPath);
    QDir::setCurrent(dataFolderPath);
    current = this;
}

AbstractStudioModel::~AbstractStudioModel()
{
    // The application never deletes its model; a test may, and must not leave
    // the accessor pointing at a dead object.
    if (current == this)
        current = nullptr;
}

AbstractStudioModel* AbstractStudioModel::instance()
{
    return current;
}

QString AbstractStudioModel::dataFolder()
{
    return FileUtilities::FolderSlash(
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
}

QString AbstractStudioModel::httpFolder()
{
    const QString separator = QDir::separator();
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + separator
           + QStringLiteral("http") + separator;
}

void AbstractStudioModel::init()
{
    createSettings();
    createServer();
    StyleHelper::Instance();
    StyleHelper::InterlinkTheme(settingsObject, QStringLiteral("ColorTheme"));
}

void AbstractStudioModel::shutdown()
{
    if (serverObject)
        serverObject->stop();
}
