#pragma once

// Header-only: tests that include it link QtNetwork through the core library.

#include <QHostAddress>
#include <QNetworkInterface>

// One of this computer's IPv4 addresses other than loopback, or a null address when it
// has none. A client that connects to it comes from it, as a client of another computer
// on the LAN would.
inline QHostAddress lanAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            return address;
    }
    return QHostAddress();
}
