#pragma once

#include "core/server/HTWSServer.h"

#include <QString>

// The studio's command server: named after the application; takes the
// WebSocket port first.
class AbstractStudioServer : public HTWSServer
{
    Q_OBJECT
public:
    AbstractStudioServer(int webSocketPort, int httpPort, QString filesRoot,
                         QObject* parent = nullptr);
};
