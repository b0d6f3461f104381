#include "core/net/ListenAddress.h"

#include <QDebug>

QHostAddress listenAddress()
{
    const QString named = qEnvironmentVariable("TARVEX_LISTEN_ADDRESS").trimmed();
    if (named.isEmpty())
        return QHostAddress(QHostAddress::Any);
    const QHostAddress address(named);
    // Whoever names an address wants the listeners kept to one: a mistyped one keeps them
    // to this computer rather than opening them to the network.
    if (address.isNull()) {
        qWarning().noquote() << "TARVEX_LISTEN_ADDRESS is no address:" << named
                             << "- listening on the loopback address only";
        return QHostAddress(QHostAddress::LocalHost);
    }
    return address;
}
