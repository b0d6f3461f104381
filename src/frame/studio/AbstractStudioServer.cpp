#include "frame/studio/AbstractStudioServer.h"

#include "core/settings/SettingsNotices.h"

#include <QCoreApplication>

AbstractStudioServer::AbstractStudioServer(int webSocketPort, int httpPort, QString filesRoot,
                                           QObject* parent)
    : HTWSServer(httpPort, webSocketPort, filesRoot, QCoreApplication::applicationName(), parent)
{
    // The application runs on without the port; the operator hears of it once, when
    // the main window is up, the way damaged settings are told.
    connect(this, &HTWSServer::listenFailed, this, [](const QString& reason) {
        SettingsNotices::Instance()->report(
            QStringLiteral("command-server:") + reason,
            tr("The command server could not open the %1, so commands from other programs "
               "are off there. Free the port and start the application again.")
                .arg(reason));
    });
}
