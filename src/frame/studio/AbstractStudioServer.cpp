#include "frame/studio/AbstractStudioServer.h"

#include <QCoreApplication>

AbstractStudioServer::AbstractStudioServer(int webSocketPort, int httpPort, QString filesRoot,
                                           QObject* parent)
    : HTWSServer(httpPort, webSocketPort, filesRoot, QCoreApplication::applicationName(), parent)
{
}
