/*
 * Builds the command server from two ports, a file folder and the application's name, and turns a
 * failed port into a notice for the operator. The base class does the serving and emits
 * portUnavailable. The handler connected in the constructor words the failure by protocol and
 * hands it to the shared SettingsNotices object.
 */
#include "frame/studio/AbstractStudioServer.h"

#include "core/settings/SettingsNotices.h"

#include <QCoreApplication>

// Both ports are plain ints and the base class takes them in the opposite order, HTTP first, so a
// swap would compile without complaint.
AbstractStudioServer::AbstractStudioServer(int webSocketPort, int httpPort, QString filesRoot,
                                           QObject* parent)
    : HTWSServer(httpPort, webSocketPort, filesRoot, QCoreApplication::applicationName(), parent)
{
    // The application runs on without the port; the operator hears of it once, when
    // the main window is up, the way damaged settings are told.
    connect(this, &HTWSServer::portUnavailable, this,
            [](bool webSocket, int port, const QString& error) {
                const QString text =
                    webSocket
                        ? tr("The command server could not open the WebSocket port %1 (%2), so "
                             "commands from other programs are off there. Free the port and "
                             "start the application again.")
                        : tr("The command server could not open the HTTP port %1 (%2), so "
                             "commands from other programs are off there. Free the port and "
                             "start the application again.");
                // The key names protocol and port, for example "command-server:ws:8080", so
                // failures of the two protocols get different keys.
                SettingsNotices::Instance()->report(
                    QStringLiteral("command-server:%1:%2")
                        .arg(webSocket ? QStringLiteral("ws") : QStringLiteral("http"))
                        .arg(port),
                    text.arg(port).arg(error));
            });
}
